#include <gtest/gtest.h>

#include "platform/appmessages.h"
#include "platform/messaging.h"
#include "platform/windowthread.h"

namespace tv::platform {
namespace {

TEST(Messaging, RecordingSinkKeepsPostsAndAnswersSends) {
    RecordingMessageSink sink;
    SetMessageSink(&sink);
    EXPECT_TRUE(PostToWindow(7, Message::Plain(kAppMessageBase + 5, 1, -2)));
    sink.SetSendHandler([](const RecordedMessage& m) { return static_cast<intptr_t>(m.wparam * 10); });
    // The handler's result comes back as the send's result: wparam 4 times 10 gives 40.
    EXPECT_EQ(SendToWindow(7, Message::Plain(kAppMessageBase + 6, 4, 0)), 40);
    SetMessageSink(nullptr);
    EXPECT_EQ(&GetMessageSink(), &DefaultMessageSink());

    auto msgs = sink.Messages();
    // Stops the test here on a wrong count, since the lines below index the list.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].message, kAppMessageBase + 5);
    EXPECT_FALSE(msgs[0].sent);
    EXPECT_EQ(msgs[0].lparam, -2);
    EXPECT_TRUE(msgs[1].sent);
}

TEST(Messaging, PayloadsOwnTheirDataAndAreReadByType) {
    RecordingMessageSink sink;
    SetMessageSink(&sink);
    {
        // The sender's texts go out of scope at once: the message keeps its own.
        std::string text = "report line";
        PostToWindow(3, Message::With(kMsgOutputText, OutputTextPayload{text}));
        SendToWindow(3, Message::With(kMsgVariableValue, VariableValuePayload{"m[0][1]", "42"}));
    }
    SetMessageSink(nullptr);
    auto msgs = sink.Messages();
    ASSERT_EQ(msgs.size(), 2u);
    ASSERT_NE(msgs[0].PayloadAs<OutputTextPayload>(), nullptr);
    EXPECT_EQ(msgs[0].PayloadAs<OutputTextPayload>()->text, "report line");
    EXPECT_EQ(msgs[0].PayloadAs<VariableValuePayload>(), nullptr);  // another type: nothing
    const auto* value = msgs[1].PayloadAs<VariableValuePayload>();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->name, "m[0][1]");
    EXPECT_EQ(value->value, "42");
    EXPECT_EQ(msgs[1].message, kMsgVariableValue);
}

TEST(Messaging, AfterShutdownBeginsSendsAndBoxesAnswerTheirDefaultAtOnce) {
    RecordingMessageSink sink;
    sink.SetSendHandler([](const RecordedMessage&) { return intptr_t{5}; });
    RecordingMessageBoxService boxes;
    boxes.SetAnswer(mb::IdNo);
    SetMessageSink(&sink);
    SetMessageBoxService(&boxes);
    BeginWindowShutdown();
    EXPECT_EQ(SendToWindow(1, Message::Plain(kMsgVariableValue)), 0);
    EXPECT_EQ(ShowMessageBox(0, u"t", u"c", mb::YesNo | mb::DefButton2), mb::IdNo);
    // The recorder is set to answer No, so getting OK here shows the default came from the style
    // and not from the service.
    EXPECT_EQ(ShowMessageBox(0, u"t", u"c", mb::OkCancel), mb::IdOk);
    // Posting never waits, so it still goes out.
    EXPECT_TRUE(PostToWindow(1, Message::Plain(kMsgRunFinishedMain)));
    // The shutdown state is not tied to the local recorders, so it must be ended here or later
    // sends would keep answering 0.
    EndWindowShutdown();
    EXPECT_EQ(SendToWindow(1, Message::Plain(kMsgVariableValue)), 5);
    SetMessageSink(nullptr);
    SetMessageBoxService(nullptr);
    EXPECT_TRUE(boxes.Boxes().empty());  // no box reached the service
    // The two are the post made during shutdown and the send after it; the send answered with 0
    // was never recorded, so the post comes first.
    ASSERT_EQ(sink.Messages().size(), 2u);
    EXPECT_EQ(sink.Messages()[0].message, kMsgRunFinishedMain);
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
    // A set answer overrides the default button: this Yes/No box would otherwise give Yes.
    boxes.SetAnswer(mb::IdNo);
    EXPECT_EQ(ShowMessageBox(0, u"again", u"c", mb::YesNo), mb::IdNo);
    SetMessageBoxService(nullptr);
    // Five boxes from the rows plus the one after them.
    ASSERT_EQ(boxes.Boxes().size(), 6u);
    EXPECT_EQ(boxes.Boxes().back().text, u"again");
}

}  // namespace
}  // namespace tv::platform
