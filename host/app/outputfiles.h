// Where rendered frames go: standard output, FIFOs and devices written in
// place, numbered picture files (frame%04d.png), and whether an existing
// file may be replaced (-y, -n, or a question on a terminal).
#ifndef VLMRENDER_OUTPUTFILES_H
#define VLMRENDER_OUTPUTFILES_H

#include <string>
#include <vector>

namespace vlmrender {

// "-" and "pipe:1" (also "pipe:"): standard output.
bool isStandardOutput(const std::string &path);
// How an output is named in messages: "standard output" or the path.
std::string outputName(const std::string &path);

// A name with one frame number in it: %d, %0Nd or %Nd (N up to 9); %% is
// a '%' of the name.
struct NumberPattern {
    std::string before, after;
    int width = 0;    // digits at least, 0: as many as needed
    bool zero = true; // padded with zeros (%0Nd), else with spaces (%Nd)
};
// Whether the name holds a number directive at all (possibly a bad one).
bool hasNumberDirective(const std::string &name);
// False with *error naming the pattern when it holds no directive, more than
// one, or a '%' that is neither.
bool parseNumberPattern(const std::string &name, NumberPattern *pattern, std::string *error);
std::string numberedName(const NumberPattern &pattern, long number);

// What to do with an output that exists.
enum class Overwrite {
    Ask, // neither -y nor -n: ask on a terminal, else refuse
    Yes, // -y
    No   // -n
};
// Whether `path` may be written: it does not exist, it is written in place
// (a FIFO or a device), -y was given, or the user said yes. False with
// *error naming the file otherwise.
bool mayReplace(const std::string &path, Overwrite policy, std::string *error);

// Whether a file can be made at `path` before any work is done: it is not a
// folder, and its folder exists and may be written. False with *error
// naming the path and the problem. Standard output always can.
bool checkOutputPlace(const std::string &path, std::string *error);

} // namespace vlmrender

#endif
