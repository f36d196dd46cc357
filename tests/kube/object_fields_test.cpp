// Tests of the JSON field readers of the Kubernetes service.
#include "kube/object_fields.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

namespace json = base::json;

// A double outside the int64 range used to be cast to an integer (undefined behaviour).
TEST(NestedInt, WholeNumbersInRangeOnly) {
    const struct {
        const char* name;
        json::value v;
        std::int64_t want;
    } cases[] = {
        {"int", json::value(3), 3},
        {"whole double", json::value(3.0), 3},
        {"fraction", json::value(2.5), 0},
        {"far too big", json::value(1e300), 0},
        {"far too small", json::value(-1e300), 0},
        {"two to the 63", json::value(9223372036854775808.0), 0},
        {"lowest int64", json::value(-9223372036854775808.0),
         std::numeric_limits<std::int64_t>::min()},
        {"string", json::value("4"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json::object o{{"status", json::object{{"restartCount", c.v}}}};
        EXPECT_EQ(kube::nestedInt(o, {"status", "restartCount"}), c.want);
    }
}

}  // namespace
