// Scripted answers and the log: what kvtool and the tests rely on.
#include <gtest/gtest.h>

#include <thread>

#include "core/base/log.h"
#include "core/base/prompts.h"

using namespace kv;

// Checks how queued answers meet the questions asked and which entries reach a log capture.
// Answers are taken in the order of queueing, and a question that finds none, or one of the wrong
// kind, comes back without a value and marks the prompts as unanswered. The log tests read entries
// back from the capture's sink, which keeps text, level and place.
TEST(ScriptedPrompts, AnswersInOrderAndRecordsTheUnanswered) {
  ScriptedPrompts p;
  p.queue(PromptAnswer::withNumber(5));
  p.queue(PromptAnswer::ok());
  p.queue(PromptAnswer::withText("01.07.17"));
  EXPECT_EQ(p.askNumber("Cap", "prompt", "text", 1, 0, 10), 5);
  EXPECT_TRUE(p.confirm("Sure?", "really"));
  EXPECT_EQ(p.askText("Date", "from", ""), "01.07.17");
  EXPECT_FALSE(p.unanswered());

  // Nothing left: the question is cancelled and remembered with its caption.
  EXPECT_FALSE(p.choose("Wrong count", "what now", {"a", "b"}, PromptParent::None).has_value());
  EXPECT_TRUE(p.unanswered());
  EXPECT_EQ(p.unansweredCaption(), "Wrong count");
  // The first unanswered question is the one reported.
  EXPECT_FALSE(p.confirm("Later", ""));
  EXPECT_EQ(p.unansweredCaption(), "Wrong count");
}

TEST(ScriptedPrompts, MismatchedOrOutOfRangeAnswers) {
  ScriptedPrompts p;
  p.queue(PromptAnswer::withText("not a number"));
  EXPECT_FALSE(p.askNumber("N", "", "", 0, 0, 10).has_value());
  EXPECT_TRUE(p.unanswered());
  EXPECT_EQ(p.pending(), 1u);  // a wrong kind of answer is not consumed

  ScriptedPrompts q;
  // The right kind of answer outside the range 0 to 10 yields no value either, but it is used up
  // and does not count as unanswered.
  q.queue(PromptAnswer::withNumber(11));
  EXPECT_FALSE(q.askNumber("N", "", "", 0, 0, 10).has_value());
  // Choices count from 0, so 2 lies just beyond the two options.
  q.queue(PromptAnswer::withChoice(2));
  EXPECT_FALSE(q.choose("C", "", {"only", "two"}, PromptParent::Window).has_value());
  q.queue(PromptAnswer::cancel());
  EXPECT_FALSE(q.chooseFiles("Files", true, kAnyFileWildcard).has_value());
  EXPECT_FALSE(q.unanswered());  // cancelling is an answer
}

TEST(ScriptedPrompts, MessagesArePrintedAsCaptionAndText) {
  std::FILE* f = std::tmpfile();
  ScriptedPrompts p(f);
  p.message("Achtung", "Keine Installation gewählt", PromptIcon::Warning);
  // The stream is shared with the prompts and stands at its end after the message, so it has to go
  // back to the start before reading.
  std::rewind(f);
  char buf[128] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "Achtung: Keine Installation gewählt\n");
  std::fclose(f);
  ASSERT_EQ(p.messages().size(), 1u);
  EXPECT_EQ(p.messages()[0].caption, "Achtung");
}

TEST(Log, LevelsPlaceAndFormat) {
  ScopedLogCapture log(LogMessage);
  const char* hostile = "%s%s%n";  // input is only ever an argument
  KV_LOG_MSG("Line <%s> %d", hostile, 7);
  KV_LOG(LogDebug, "not written");
  auto entries = log.sink().entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "Line <%s%s%n> 7");
  EXPECT_EQ(entries[0].level, LogMessage);
  EXPECT_STREQ(entries[0].component, "KalmoVikToolkit");
  // TestBody is the method the TEST macro wraps around this code.
  EXPECT_STREQ(entries[0].function, "TestBody");
  EXPECT_GT(entries[0].line, 0);

  // A long text has to arrive uncut.
  std::string big(2000, 'x');
  KV_LOG_MSG("%s", big.c_str());
  EXPECT_EQ(log.sink().entries().back().text, big);
}

TEST(Log, ThreadsWriteWholeEntries) {
  ScopedLogCapture log(LogMessage);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) KV_LOG_MSG("thread %d entry %d", t, i);
    });
  // All threads must have finished before the entries are counted: 4 threads with 200 entries make
  // 800.
  for (auto& th : threads) th.join();
  EXPECT_EQ(log.sink().entries().size(), 800u);
}
