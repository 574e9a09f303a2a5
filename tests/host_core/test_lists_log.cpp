// Host lists and the logger.
#include <vlmhost/host.h>

#include <gtest/gtest.h>

#include <string>

// Entries are numbered from 0 in the order they came, so entry 1 is the second message, and an
// index equal to the count fails with -1.
TEST(Logger, KeepsEntriesUntilCleared) {
    vlmhostLogSetEcho(0);
    vlmhostLogClear();
    loggerMessage(4, 120, "src\\3dlib", 0x3780000, " ");
    loggerMessage(3, 7, "src\\vlmtiles1", 0x5790000, " ");
    ASSERT_EQ(vlmhostLogCount(), 2);
    VlmLogEntry e;
    ASSERT_EQ(vlmhostLogEntry(1, &e), 0);
    EXPECT_EQ(e.level, 3);
    EXPECT_EQ(e.line, 7);
    EXPECT_EQ(e.module, 0x5790000);
    EXPECT_EQ(std::string(e.source), "src\\vlmtiles1");
    EXPECT_EQ(vlmhostLogEntry(2, &e), -1);
    vlmhostLogClear();
    EXPECT_EQ(vlmhostLogCount(), 0);
    vlmhostLogSetEcho(1);
}

// One readable line on stderr per entry: level, source, line, module, text.
TEST(Logger, WritesOneReadableLinePerEntry) {
    vlmhostLogSetEcho(1);
    testing::internal::CaptureStderr();
    loggerMessage(4, 120, "src\\3dlib", 0x3780000, " ");
    loggerMessage(3, 7, "src\\vlmtiles1", 0x5790000, "cannot open a.png");
    loggerMessage(1, 9, nullptr, 0, nullptr);
    vlmhostLogText(2, "vlmrender", "rendering 50 frames");
    const std::string out = testing::internal::GetCapturedStderr();
    // Levels 4, 3, 2 and 1 print as error, warning, info and message. A blank text leaves a space
    // after the colon, while a null text leaves nothing and a null source an empty name. Entries
    // from vlmhostLogText show neither line nor module.
    EXPECT_EQ(out, "vlmhost: error src\\3dlib:120 module 0x3780000: \n"
                   "vlmhost: warning src\\vlmtiles1:7 module 0x5790000: cannot open a.png\n"
                   "vlmhost: message :9 module 0x0:\n"
                   "vlmhost: info vlmrender: rendering 50 frames\n");
    vlmhostLogSetEcho(0);
    testing::internal::CaptureStderr();
    loggerMessage(4, 1, "src\\3dlib", 0, " ");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "echo off writes nothing";
    vlmhostLogSetEcho(1);
}

namespace {

// A list element as the renderer and the plug-ins make them.
struct Element {
    // Must stay the first member: contents() casts a node pointer straight to its Element.
    HostNode node;
    int value;
};

// Joins the values in list order without separators, so they need to be single digits for the
// result to be unambiguous.
std::string contents(const HostList &list) {
    std::string s;
    for (HostNode *n = hlstFirst(&list); n; n = hlstNext(n))
        s += std::to_string(reinterpret_cast<Element *>(n)->value);
    return s;
}

} // namespace

TEST(HostList, OperationsInSequence) {
    HostList list;
    hlstInit(&list);
    EXPECT_EQ(hlstFirst(&list), nullptr);
    EXPECT_EQ(hlstLast(&list), nullptr);
    EXPECT_EQ(hlstCount(&list), 0);
    Element e[4] = {{{}, 1}, {{}, 2}, {{}, 3}, {{}, 4}};
    // The list links the caller's own nodes, so the elements must outlive their time in it. They
    // live on the stack here and are not freed by a removal.
    hlstAddTail(&list, &e[0].node);
    hlstAddTailData(&list, &e[1].node, 0xBEEF);
    hlstAddTail(&list, &e[2].node);
    hlstAddTail(&list, &e[3].node);
    EXPECT_EQ(e[1].node.data, 0xBEEFu);
    struct Step {
        Element *remove; // null: no removal, just check
        const char *order;
        int count;
    };
    const Step steps[] = {
        {nullptr, "1234", 4}, {&e[1], "134", 3}, {&e[0], "34", 2},
        {&e[3], "3", 1},      {&e[3], "3", 1}, // a node no longer in the list is left alone
        {&e[2], "", 0},
    };
    // Each step starts from the list the previous one left, so their order matters. Positions for
    // hlstNth count from 1; 0 and count + 1 both give null, also when the list is empty.
    for (const Step &s : steps) {
        if (s.remove)
            hlstRemove(&list, &s.remove->node);
        EXPECT_EQ(contents(list), s.order);
        EXPECT_EQ(hlstCount(&list), s.count);
        if (s.count) {
            EXPECT_EQ(hlstNth(&list, 1), hlstFirst(&list));
            EXPECT_EQ(hlstNth(&list, s.count), hlstLast(&list));
        }
        EXPECT_EQ(hlstNth(&list, s.count + 1), nullptr);
        EXPECT_EQ(hlstNth(&list, 0), nullptr);
    }
    EXPECT_EQ(hlstFirst(&list), nullptr);
    EXPECT_EQ(hlstLast(&list), nullptr);
}
