#include "mapsources.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mapmaker {

namespace {

bool readWhole(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t le32(const uint8_t *p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
uint16_t le16(const uint8_t *p) {
    return uint16_t(p[1] << 8 | p[0]);
}
double leDouble(const uint8_t *p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Calls visit(shapeType, content, contentLength, recordNumber) for every
// record of a shapefile; false when the file is damaged.
template <typename Visit>
bool forEachShapeRecord(const std::string &path, const std::vector<uint8_t> &bytes,
                        std::string &error, Visit visit) {
    if (bytes.size() < 100 || be32(bytes.data()) != 9994) {
        error = path + ": not a shapefile";
        return false;
    }
    size_t pos = 100;
    int record = 0;
    while (pos + 8 <= bytes.size()) {
        size_t length = size_t(be32(bytes.data() + pos + 4)) * 2;
        pos += 8;
        if (length < 4 || length > bytes.size() - pos) {
            error = path + ": record " + std::to_string(record) + " runs past the end";
            return false;
        }
        int type = int(le32(bytes.data() + pos));
        if (!visit(type, bytes.data() + pos, length, record)) {
            error = path + ": record " + std::to_string(record) + " is damaged";
            return false;
        }
        pos += length;
        ++record;
    }
    return true;
}

} // namespace

bool readShapeRings(const std::string &path, std::vector<Ring> &rings,
                    std::vector<int> &recordOfRing, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!readWhole(path, bytes, error))
        return false;
    return forEachShapeRecord(
        path, bytes, error, [&](int type, const uint8_t *p, size_t length, int record) {
            if (type == 0)
                return true;
            if (type != 5 || length < 44)
                return false;
            uint32_t parts = le32(p + 36), points = le32(p + 40);
            if (parts > (length - 44) / 4 || points > (length - 44 - 4 * size_t(parts)) / 16)
                return false;
            const uint8_t *partStart = p + 44;
            const uint8_t *pointStart = partStart + 4 * size_t(parts);
            for (uint32_t i = 0; i < parts; ++i) {
                uint32_t first = le32(partStart + 4 * i);
                uint32_t end = i + 1 < parts ? le32(partStart + 4 * (i + 1)) : points;
                if (first > end || end > points)
                    return false;
                Ring ring;
                ring.reserve(end - first);
                for (uint32_t k = first; k < end; ++k) {
                    const uint8_t *q = pointStart + 16 * size_t(k);
                    ring.push_back({leDouble(q), leDouble(q + 8)});
                }
                rings.push_back(std::move(ring));
                recordOfRing.push_back(record);
            }
            return true;
        });
}

bool readShapePoints(const std::string &path, std::vector<GeoPoint> &points,
                     std::vector<int> &recordIndex, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!readWhole(path, bytes, error))
        return false;
    return forEachShapeRecord(path, bytes, error,
                              [&](int type, const uint8_t *p, size_t length, int record) {
                                  if (type == 0)
                                      return true;
                                  if (type != 1 || length < 20)
                                      return false;
                                  points.push_back({leDouble(p + 4), leDouble(p + 12)});
                                  recordIndex.push_back(record);
                                  return true;
                              });
}

bool readDbfField(const std::string &path, const std::string &field,
                  std::vector<std::string> &values, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!readWhole(path, bytes, error))
        return false;
    if (bytes.size() < 33) {
        error = path + ": not a dBase table";
        return false;
    }
    uint32_t records = le32(bytes.data() + 4);
    size_t headerLength = le16(bytes.data() + 8), recordLength = le16(bytes.data() + 10);
    size_t offset = 1, width = 0;
    bool found = false;
    for (size_t d = 32; d + 32 <= headerLength && d < bytes.size() && bytes[d] != 0x0D; d += 32) {
        if (d + 32 > bytes.size())
            break;
        char name[12] = {};
        std::memcpy(name, bytes.data() + d, 11);
        size_t fieldWidth = bytes[d + 16];
        if (!found && field == name) {
            found = true;
            width = fieldWidth;
        } else if (!found) {
            offset += fieldWidth;
        }
    }
    if (!found) {
        error = path + ": no field \"" + field + "\"";
        return false;
    }
    if (offset + width > recordLength || headerLength > bytes.size() ||
        records > (bytes.size() - headerLength) / (recordLength ? recordLength : 1)) {
        error = path + ": records run past the end";
        return false;
    }
    for (uint32_t r = 0; r < records; ++r) {
        const uint8_t *rec = bytes.data() + headerLength + size_t(r) * recordLength;
        std::string text;
        if (rec[0] != '*') {
            text.assign(reinterpret_cast<const char *>(rec + offset), width);
            size_t end = text.find_last_not_of(" \0", std::string::npos, 2);
            size_t begin = text.find_first_not_of(' ');
            text = end == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
        }
        values.push_back(std::move(text));
    }
    return true;
}

bool readMarkers(const std::string &path, std::vector<Place> &places, std::string &error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        size_t hash = line.find('#');
        size_t quote = line.find('"');
        if (hash != std::string::npos && (quote == std::string::npos || hash < quote))
            line.erase(hash);
        quote = line.find('"');
        if (quote == std::string::npos)
            continue;
        size_t close = line.find('"', quote + 1);
        if (close == std::string::npos)
            continue;
        std::istringstream numbers(line.substr(0, quote));
        Place place;
        if (!(numbers >> place.where.lat >> place.where.lon))
            continue;
        place.name = line.substr(quote + 1, close - quote - 1);
        if (!place.name.empty())
            places.push_back(std::move(place));
    }
    return true;
}

} // namespace mapmaker
