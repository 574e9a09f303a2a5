// Tables of an R package's data: the lazy-load database (Rdata.rdx, the
// index, and Rdata.rdb, the objects) that R packages install their data sets
// in, read without R. Only what data frames of numbers and texts need.
#pragma once

#include <string>
#include <vector>

namespace mapmaker {

// One column of a data frame: numbers (integers, logicals and doubles, NA
// as NaN) or texts (UTF-8; NA as an empty text).
struct RColumn {
    std::string name;
    bool isText = false;
    std::vector<double> numbers;
    std::vector<std::string> texts;
};

// The columns of the data frame called `object` in the database whose index
// is `rdxPath` (the objects are in the file of the same name ending in
// ".rdb"). False with a message naming the file and the problem.
bool readRDataFrame(const std::string &rdxPath, const std::string &object,
                    std::vector<RColumn> &columns, std::string &error);

} // namespace mapmaker
