// The host's logger: one line per message on stderr, the entries kept in
// memory for the session and the tests.
#include "vlmhost/logger.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <string>

namespace {

struct Entry {
    int level;
    int line;
    int module;
    std::string source;
    std::string text;
};

constexpr size_t kMaxEntries = 10000;

struct Log {
    std::mutex mutex;
    std::deque<Entry> entries;
    bool echo = true;
    std::set<std::string> toldWarnings; // shown with the echo off
};

Log &theLog() {
    static Log *log = new Log; // never destroyed: messages may come during exit
    return *log;
}

const char *levelName(int level) {
    switch (level) {
    case 4:
        return "error";
    case 3:
        return "warning";
    case 2:
        return "info";
    default:
        return "message";
    }
}

void keep(int level, int line, const char *source, int module, const char *text) {
    Log &log = theLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    Entry e{level, line, module, source ? source : "", text ? text : ""};
    if (log.echo) {
        if (line >= 0)
            std::fprintf(stderr, "vlmhost: %s %s:%d module 0x%x:%s%s\n", levelName(level),
                         e.source.c_str(), line, static_cast<unsigned>(module),
                         e.text.empty() || e.text[0] == ' ' ? "" : " ", e.text.c_str());
        else
            std::fprintf(stderr, "vlmhost: %s %s: %s\n", levelName(level), e.source.c_str(),
                         e.text.c_str());
    }
    // A warning that says what happened in words (a font replaced, a
    // character left out) reaches the user even with the echo off, once.
    constexpr size_t kMaxTold = 100;
    if (!log.echo && level == 3 && !e.text.empty() && e.text[0] != ' ' &&
        log.toldWarnings.size() < kMaxTold && log.toldWarnings.insert(e.text).second)
        std::fprintf(stderr, "warning: %s\n", e.text.c_str());
    if (log.entries.size() >= kMaxEntries)
        log.entries.pop_front();
    log.entries.push_back(std::move(e));
}

} // namespace

extern "C" {

VLMHOST_API int loggerMessage(int level, int line, const char *source, int module,
                              const char *text) {
    try {
        keep(level, line, source, module, text);
    } catch (...) {
        // Out of memory while logging: nothing more can be done.
    }
    return 0;
}

VLMHOST_API void vlmhostLogText(int level, const char *source, const char *text) {
    try {
        keep(level, -1, source, 0, text);
    } catch (...) {
    }
}

VLMHOST_API int vlmhostLogCount(void) {
    Log &log = theLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    return static_cast<int>(log.entries.size());
}

VLMHOST_API int vlmhostLogEntry(int index, VlmLogEntry *entry) {
    Log &log = theLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    if (!entry || index < 0 || static_cast<size_t>(index) >= log.entries.size())
        return -1;
    const Entry &e = log.entries[static_cast<size_t>(index)];
    entry->level = e.level;
    entry->line = e.line;
    entry->module = e.module;
    entry->source = e.source.c_str();
    entry->text = e.text.c_str();
    return 0;
}

VLMHOST_API void vlmhostLogClear(void) {
    Log &log = theLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.entries.clear();
}

VLMHOST_API void vlmhostLogSetEcho(int echo) {
    Log &log = theLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.echo = echo != 0;
}
}
