// Tests of the keyring credential provider against a real Secret Service (a private session).
#include "core/credentials_keyring.h"

#include <thread>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using base::Context;
using base::ErrorKind;
using core::KeyringCredentialProvider;

// Runs first: without an application object a call must fail cleanly, not crash or hang.
TEST(KeyringWithoutApplication, FailsWithClearError) {
    // GTEST_SKIP leaves the test here. The suite below creates an application that lives until the
    // process ends, so the case without one can be seen only while no KeyringTest has run, and a
    // run in another order skips instead of failing.
    if (QCoreApplication::instance() != nullptr) GTEST_SKIP() << "application already created";
    KeyringCredentialProvider p("Tavelund-test");
    auto got = p.Load(Context::background(), "any");
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().is(ErrorKind::Unavailable));
    EXPECT_NE(got.error().text().find("no Qt application"), std::string::npos)
        << got.error().text();
    EXPECT_FALSE(p.Store(Context::background(), "any", "s").ok());
    EXPECT_FALSE(p.Delete(Context::background(), "any").ok());
}

class KeyringTest : public ::testing::Test {
  protected:
    // Runs once, before the first KeyringTest. The thread that runs the tests creates the
    // application, which makes it "the application's thread" in the worker test below.
    static void SetUpTestSuite() {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // both are static. As locals they would dangle once this function returns.
        static int argc = 1;
        static char arg0[] = "keyring_tests";
        static char* argv[] = {arg0, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    }

    // Each test gets a new provider, but stored items outlive the test. Tests therefore use keys
    // of their own, and "never-stored" must not be written by any of them.
    KeyringCredentialProvider provider{"Tavelund"};
    Context ctx = Context::background();
};

TEST_F(KeyringTest, ServiceNameIsTavelund) {
    EXPECT_EQ(core::NewKeyringCredentialProvider()->service(), "Tavelund");
}

TEST_F(KeyringTest, RoundTripKeepsEveryByte) {
    const struct {
        const char* name;
        std::string key, secret;
    } cases[] = {
        {"plain token", "token/plain", "s3cr3t"},
        {"empty secret", "token/empty", ""},
        {"utf-8 text", "token/utf8", "p\xC3\xA4ss \xE2\x9C\x93"},
        {"bytes that are not utf-8 and a nul", "token/binary", std::string("a\xFF\xFE\0b", 5)},
        {"blanks and newlines kept", "token/blanks", "  two\nlines  \n"},
        {"long secret", "token/long", std::string(8192, 'x')},
        {"empty key", "", "for the empty key"},
    };
    // The binary case passes its length because a plain literal would end at the nul: a, FF, FE,
    // nul, b is 5 bytes, and only 3 would be left. The empty secret must load as a success holding
    // "", not as a missing item.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto st = provider.Store(ctx, c.key, c.secret);
        ASSERT_TRUE(st.ok()) << st.error().text();
        auto got = provider.Load(ctx, c.key);
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(*got, c.secret);
    }
}

TEST_F(KeyringTest, StoreReplacesEarlierValue) {
    ASSERT_TRUE(provider.Store(ctx, "replace", "first").ok());
    ASSERT_TRUE(provider.Store(ctx, "replace", "second").ok());
    auto got = provider.Load(ctx, "replace");
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, "second");
}

TEST_F(KeyringTest, DeleteRemovesOnlyThatItem) {
    ASSERT_TRUE(provider.Store(ctx, "delete/a", "a").ok());
    ASSERT_TRUE(provider.Store(ctx, "delete/b", "b").ok());
    auto st = provider.Delete(ctx, "delete/a");
    ASSERT_TRUE(st.ok()) << st.error().text();
    auto gone = provider.Load(ctx, "delete/a");
    ASSERT_FALSE(gone.ok());
    // The kind tells a removed item from a keyring that could not be reached, which would also
    // fail the Load.
    EXPECT_TRUE(gone.error().is(ErrorKind::NotFound)) << gone.error().text();
    auto kept = provider.Load(ctx, "delete/b");
    ASSERT_TRUE(kept.ok()) << kept.error().text();
    EXPECT_EQ(*kept, "b");
}

TEST_F(KeyringTest, MissingItemIsKeyringNotFound) {
    auto got = provider.Load(ctx, "never-stored");
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().is(ErrorKind::NotFound));
    // The keyring's own text comes through unchanged.
    EXPECT_EQ(got.error().text(), "Entry not found");
    // Deleting an item that is not there is an error too, not a silent success.
    auto del = provider.Delete(ctx, "never-stored");
    ASSERT_FALSE(del.ok());
    EXPECT_TRUE(del.error().is(ErrorKind::NotFound)) << del.error().text();
}

TEST_F(KeyringTest, ServicesDoNotShareItems) {
    KeyringCredentialProvider other("Tavelund-other");
    ASSERT_TRUE(provider.Store(ctx, "shared-key", "mine").ok());
    // The key is the same and only the service name differs, so the service has to be part of what
    // identifies an item.
    auto got = other.Load(ctx, "shared-key");
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().is(ErrorKind::NotFound));
}

// Regression: a call from a worker thread waited forever for the job queued on the
// application's thread while that thread was waiting for the worker.
TEST_F(KeyringTest, WorkerThreadGetsAnErrorNotAHang) {
    base::Result<std::string> loaded;
    base::Status stored;
    std::thread worker([&] {
        stored = provider.Store(ctx, "worker", "from a thread");
        loaded = provider.Load(ctx, "worker");
    });
    // join blocks the application's thread without running its event loop, so a job queued there
    // cannot start before the worker ends. The worker's calls must fail by themselves for join to
    // return. It also orders the worker's writes to stored and loaded before the reads below.
    worker.join();
    ASSERT_FALSE(stored.ok());
    EXPECT_TRUE(stored.error().is(ErrorKind::Unavailable));
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().text().find("application's thread"), std::string::npos)
        << loaded.error().text();
    // The application's thread still works afterwards.
    ASSERT_TRUE(provider.Store(ctx, "worker", "main").ok());
    EXPECT_EQ(provider.Load(ctx, "worker").value(), "main");
}

}  // namespace
