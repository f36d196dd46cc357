// YAML 1.1 plain-scalar typing and Go-style number text, shared by the YAML reader and writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

enum class YamlScalarKind { String, Null, Bool, Int, Uint, Float, Timestamp };

struct YamlScalar {
    YamlScalarKind kind = YamlScalarKind::String;
    bool b = false;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double f = 0;
};

// resolveYamlPlain returns what an untagged plain scalar means to kubectl's YAML reader:
// the bool, null, int, float and timestamp forms of YAML 1.1 it knows, else a string.
YamlScalar resolveYamlPlain(std::string_view s);

// isYamlBase60 reports whether s is a YAML 1.1 sexagesimal number ("1:30", "-2:10:05.5").
bool isYamlBase60(std::string_view s);

// roundsToFloatInfinity reports whether d, converted to a 32-bit float, is an infinity (checked
// without the conversion, which is undefined beyond the float range).
bool roundsToFloatInfinity(double d);

// formatGoFloat returns d as Go's strconv.FormatFloat(d, 'g', -1, bits) prints it, with
// .inf, -.inf and .nan for the special values; bits is 32 or 64.
std::string formatGoFloat(double d, int bits);

// parseGoFloat reads a decimal float as Go's strconv.ParseFloat does for the YAML forms
// (no locale); false when the syntax is wrong or the value overflows.
bool parseGoFloat(std::string_view s, double& out);

}  // namespace base
