// The plugin registry: unique non-empty ids, failed registrations change nothing.
#include "plugins/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

// Registers small plugins made of an id and a name, then looks at the registry's list to see what
// it kept. The name plays no part in uniqueness, so it shows which of two plugins with the same id
// is held. A second test registers and lists from several threads at once.
class NamedPlugin final : public plugins::Plugin {
  public:
    NamedPlugin(std::string id, std::string name) : m_id(std::move(id)), m_name(std::move(name)) {}
    std::vector<std::string> Capabilities() const override { return {"x"}; }
    std::string ID() const override { return m_id; }
    std::string Name() const override { return m_name; }

  private:
    std::string m_id, m_name;
};

std::vector<std::string> names(const plugins::Registry& r) {
    std::vector<std::string> out;
    for (const auto& p : r.List()) out.push_back(p->ID() + "/" + p->Name());
    // Sorting frees the tests from the order in which List() returns the plugins.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Registry, RegistersUniqueIds) {
    auto reg = plugins::NewRegistry();
    EXPECT_TRUE(reg->List().empty());
    ASSERT_TRUE(reg->Register(std::make_shared<NamedPlugin>("a", "first")).ok());
    ASSERT_TRUE(reg->Register(std::make_shared<NamedPlugin>("A", "other case")).ok());
    // Ids are taken literally: A differs from a, and an id made of blanks counts as non-empty.
    ASSERT_TRUE(reg->Register(std::make_shared<NamedPlugin>("  ", "blanks")).ok());

    const struct {
        const char* name;
        std::shared_ptr<plugins::Plugin> plugin;
        std::string wantErr;
    } cases[] = {
        {"duplicate id", std::make_shared<NamedPlugin>("a", "second"),
         "plugin already registered: a"},
        {"empty id", std::make_shared<NamedPlugin>("", "nameless"), "plugin id is empty"},
        {"no plugin", nullptr, "plugin is null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto st = reg->Register(c.plugin);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text(), c.wantErr);
    }
    // In byte order a blank comes before A and A before a. The entry a/first shows that the
    // refused duplicate did not replace the plugin already there.
    EXPECT_EQ(names(*reg), (std::vector<std::string>{"  /blanks", "A/other case", "a/first"}));
}

TEST(Registry, ConcurrentRegisterAndList) {
    plugins::Registry reg;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop variable t is captured by value because it changes while the threads run.
        threads.emplace_back([&, t] {
            // Ids never overlap between threads: thread 1 uses 100 to 149 and thread 2 uses 200 to
            // 249. Four threads with 50 ids each give the 200 expected below.
            for (int i = 0; i < 50; ++i) {
                (void)reg.Register(std::make_shared<NamedPlugin>(std::to_string(t * 100 + i), "p"));
                (void)reg.List();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(reg.List().size(), 200u);
}

}  // namespace
