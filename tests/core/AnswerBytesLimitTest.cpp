// The gateway's side of the bound on what OPC UA servers' answers hold: its setting, its log line, and the
// commands' worker threads that keep what their answers took until a command is done.
#include <gtest/gtest.h>

#include <atomic>

#include "core/AnswerBytesLimit.h"
#include "core/CPdOpcJob.h"
#include "core/CPdOpcThreadPool.h"
#include "plccommands/LogCapture.h"
#include "support/ScopedEnv.h"
#include "uastack/channel/AnswerBytes.h"

namespace {

using uastack::AnswerBytes;

struct DefaultsAfterwards {
    ~DefaultsAfterwards() {
        AnswerBytes::setHooks(nullptr, nullptr);
        AnswerBytes::setLimit(AnswerBytes::kDefaultLimit);
    }
};

TEST(AnswerBytesLimitTest, TheSettingIsReadAtStartAndAValueOutsideItsRangeIsLogged) {
    struct Case {
        const char* text;
        uint64_t limit;
        const char* line;  // logged, or null
    };
    const Case cases[] = {
        {"33554432", 33554432, nullptr},
        {"1048575", AnswerBytes::kDefaultLimit,
         "PDOPC_ANSWER_BYTES=\"1048575\" is not a number from 1048576 to 1099511627776; 67108864 is used"},
        {"many", AnswerBytes::kDefaultLimit,
         "PDOPC_ANSWER_BYTES=\"many\" is not a number from 1048576 to 1099511627776; 67108864 is used"},
    };
    for (const Case& c : cases) {
        DefaultsAfterwards defaults;
        LogCapture log;
        pdtest::ScopedEnv env({{AnswerBytesLimit::kVariable, c.text}});
        AnswerBytesLimit::Load();
        EXPECT_EQ(c.limit, AnswerBytes::limit()) << c.text;
        if (c.line) {
            EXPECT_TRUE(log.HasLine(c.line)) << log.Text();
        } else {
            EXPECT_EQ(std::string::npos, log.Text().find("PDOPC_ANSWER_BYTES")) << log.Text();
        }
    }
}

// A server that keeps sending answers too large for the bound is logged once.
TEST(AnswerBytesLimitTest, TheFirstRefusalIsLogged) {
    DefaultsAfterwards defaults;
    LogCapture log;
    pdtest::ScopedEnv env({{AnswerBytesLimit::kVariable, "1048576"}});
    AnswerBytesLimit::Load();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(AnswerBytes::tryTake(2 * 1024 * 1024));
    EXPECT_EQ(1u, log.LineCount("Answers of OPC UA servers hold 0 bytes, the bound is 1048576: an answer that "
                                "needs 2097152 more fails until they are given back"))
        << log.Text();
}

class ScopeProbe : public CPdOpcJob {
public:
    explicit ScopeProbe(std::atomic<int>* inScope) : m_inScope(inScope) {}
    void Execute() override {
        if (uastack::AnswerBytesScope::current() != nullptr) ++*m_inScope;
    }
    HANDLE DoneEvent() const { return m_hDone; }

private:
    std::atomic<int>* m_inScope;
};

// What a command's answers take stays taken until the command is done, so its job runs inside a scope.
TEST(AnswerBytesLimitTest, CommandsRunInsideAnAnswersScope) {
    CPdOpcThreadPool pool;
    ASSERT_EQ(0u, pool.Start(2));
    std::atomic<int> inScope{0};
    auto* job = new ScopeProbe(&inScope);
    job->AddRef();
    pool.Enqueue(job);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(job->DoneEvent(), 10000));
    job->Release();
    EXPECT_EQ(1, inScope);
    EXPECT_EQ(nullptr, uastack::AnswerBytesScope::current());
    EXPECT_EQ(0u, pool.Stop(INFINITE));
}

}  // namespace
