#include "mapedges.h"

#include <cmath>
#include <map>

namespace mapmaker {

namespace {

bool onMapCut(const GeoPoint &a, const GeoPoint &b) {
    if (std::fabs(a.lon) > 179.99 && std::fabs(b.lon) > 179.99 && a.lon * b.lon > 0)
        return true;
    if (a.lat < -89.99 && b.lat < -89.99)
        return true;
    return std::fabs(a.lon - b.lon) > 180.0;
}

} // namespace

bool readMapEdges(const std::string &shpPath, MapEdges &out, std::string &error) {
    std::vector<Ring> rings;
    std::vector<int> ringRecord;
    if (!readShapeRings(shpPath, rings, ringRecord, error))
        return false;
    // An edge that two countries share is a land border; the others are
    // coasts. Points are compared on a grid of a millionth of a degree.
    using Key = std::pair<std::pair<long long, long long>, std::pair<long long, long long>>;
    auto grid = [](const GeoPoint &p) {
        return std::make_pair(std::llround(p.lon * 1e6), std::llround(p.lat * 1e6));
    };
    std::map<Key, std::pair<int, int>> edges; // key -> (first record, count of records)
    std::vector<std::pair<Key, GeoEdge>> order;
    for (size_t r = 0; r < rings.size(); ++r) {
        const Ring &ring = rings[r];
        for (size_t k = 1; k < ring.size(); ++k) {
            auto a = grid(ring[k - 1]), b = grid(ring[k]);
            if (a == b)
                continue;
            Key key = a < b ? Key{a, b} : Key{b, a};
            auto [it, fresh] = edges.try_emplace(key, ringRecord[r], 1);
            if (fresh)
                order.push_back({key, {ring[k - 1], ring[k]}});
            else if (it->second.first != ringRecord[r])
                ++it->second.second;
        }
    }
    MapEdges split;
    for (const auto &[key, edge] : order) {
        if (onMapCut(edge.first, edge.second))
            continue;
        (edges[key].second > 1 ? split.borders : split.coasts).push_back(edge);
    }
    out = std::move(split);
    return true;
}

} // namespace mapmaker
