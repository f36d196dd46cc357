// Reads an object whose n names each come twice, so a test can count the instructions the
// repeat handling takes under callgrind.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json.h"

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 0;
    std::string in = "{";
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < n; ++i)
            in += "\"k" + std::to_string(i) + "\":" + std::to_string(round) + ",";
    if (n > 0)
        in.back() = '}';
    else
        in += '}';
    base::JsonParser p;
    if (!p.write(in).ok()) return 1;
    auto v = p.finish();
    if (!v.ok() || v->get_object().size() != static_cast<size_t>(n)) return 2;
    return 0;
}
