/*
 * Loads a whole polygon shapefile into memory and unpacks it into rings of points. readShapeRings
 * fetches the bytes, then forEachShapeRecord walks the records in file order and hands each one to
 * a lambda that checks its counts and offsets before copying points. The two output vectors grow
 * in step, so entry i of one belongs to entry i of the other. Rings are appended as they are
 * decoded, so a failure partway leaves the earlier ones in the outputs.
 */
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
    // The format mixes byte orders: the file code and record headers are big-endian, the shape
    // contents little-endian.
    if (bytes.size() < 100 || be32(bytes.data()) != 9994) {
        error = path + ": not a shapefile";
        return false;
    }
    size_t pos = 100;
    int record = 0;
    while (pos + 8 <= bytes.size()) {
        // The header states the length in 16-bit words, so a stored 64 means 128 bytes of content.
        size_t length = size_t(be32(bytes.data() + pos + 4)) * 2;
        pos += 8;
        // The loop condition keeps pos within the file here, so the subtraction cannot wrap. Four
        // bytes are the least that hold a shape type.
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
            // A null shape adds no ring but still uses up its record number.
            if (type == 0)
                return true;
            if (type != 5 || length < 44)
                return false;
            uint32_t parts = le32(p + 36), points = le32(p + 40);
            // Dividing the space left, rather than multiplying the counts, keeps huge counts from
            // overflowing. With 128 bytes and one part, (128 - 44 - 4) / 16 allows at most 5
            // points.
            if (parts > (length - 44) / 4 || points > (length - 44 - 4 * size_t(parts)) / 16)
                return false;
            const uint8_t *partStart = p + 44;
            const uint8_t *pointStart = partStart + 4 * size_t(parts);
            for (uint32_t i = 0; i < parts; ++i) {
                uint32_t first = le32(partStart + 4 * i);
                // A part ends where the next begins, the last one at the point count: starts 0 and
                // 5 with 9 points give points 0-4 and 5-8.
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

} // namespace mapmaker
