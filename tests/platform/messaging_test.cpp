#include <gtest/gtest.h>

#include "platform/messaging.h"

namespace tv::platform {
namespace {

TEST(Messaging, RecordingSinkKeepsPostsAndAnswersSends) {
    RecordingMessageSink sink;
    SetMessageSink(&sink);
    EXPECT_TRUE(GetMessageSink().Post(7, kAppMessageBase + 5, 1, -2));
    sink.SetSendHandler([](const RecordedMessage& m) { return static_cast<intptr_t>(m.wparam * 10); });
    EXPECT_EQ(GetMessageSink().Send(7, kAppMessageBase + 6, 4, 0), 40);
    SetMessageSink(nullptr);
    EXPECT_EQ(&GetMessageSink(), &DefaultMessageSink());

    auto msgs = sink.Messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].message, kAppMessageBase + 5);
    EXPECT_FALSE(msgs[0].sent);
    EXPECT_EQ(msgs[0].lparam, -2);
    EXPECT_TRUE(msgs[1].sent);
}

TEST(Messaging, BoxesAnswerWithTheirDefaultButton) {
    struct Row {
        uint32_t style;
        int answer;
    } rows[] = {
        {mb::Ok | mb::IconError, mb::IdOk},
        {mb::YesNo | mb::IconQuestion, mb::IdYes},
        {mb::YesNo | mb::DefButton2, mb::IdNo},
        {mb::YesNoCancel | mb::DefButton3, mb::IdCancel},
        {mb::RetryCancel, mb::IdRetry},
    };
    RecordingMessageBoxService boxes;
    SetMessageBoxService(&boxes);
    for (const auto& r : rows) EXPECT_EQ(ShowMessageBox(0, u"text", u"caption", r.style), r.answer);
    boxes.SetAnswer(mb::IdNo);
    EXPECT_EQ(ShowMessageBox(0, u"again", u"c", mb::YesNo), mb::IdNo);
    SetMessageBoxService(nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 6u);
    EXPECT_EQ(boxes.Boxes().back().text, u"again");
}

}  // namespace
}  // namespace tv::platform
