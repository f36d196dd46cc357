// Compressed answers: gzip asked for unless the kubeconfig says no, inflated as they arrive, and
// a cut or corrupt stream is an error.
#include <zlib.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "base/json.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kubeclient/gzip_reader.h"
#include "kubeclient/rest.h"
#include "kubeclient/stream.h"

namespace kubeclient {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

std::string gzipOf(std::string_view text) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// inflateIn feeds compressed to a reader in pieces of step bytes; returns the text or the error.
std::string inflateIn(const std::string& compressed, size_t step) {
    GzipReader reader("x");
    std::string text;
    for (size_t at = 0; at < compressed.size(); at += step) {
        auto st = reader.write(std::string_view(compressed).substr(at, step),
                               [&](std::string_view piece) {
                                   text.append(piece);
                                   return base::ok();
                               });
        if (!st) return "error: " + st.error().text();
    }
    auto st = reader.finish();
    return st ? text : "error: " + st.error().text();
}

TEST(GzipReader, InflatesPieceByPieceAndRefusesWhatIsCutOrCorrupt) {
    // Varied text that inflates to more than one output piece.
    std::string text;
    for (int i = 0; text.size() < 600 * 1024; ++i)
        text += "{\"n\":" + std::to_string(i * 7919) + "}";
    const std::string whole = gzipOf(text);
    std::string badCrc = whole;
    badCrc[badCrc.size() - 6] ^= 0x55;  // inside the trailer's checksum
    std::string badHeader = whole;
    badHeader[0] = 'x';
    const struct {
        const char* name;
        std::string compressed;
        size_t step;
        std::string want;
    } cases[] = {
        {"at once", whole, whole.size(), text},
        {"a byte at a time", whole, 1, text},
        {"two members in a row", gzipOf("ab") + gzipOf("cd"), 3, "abcd"},
        {"nothing at all", "", 1, ""},
        {"cut inside the body", whole.substr(0, whole.size() / 2), 4096,
         "error: x: unexpected EOF"},
        {"cut before the checksum", whole.substr(0, whole.size() - 4), 4096,
         "error: x: unexpected EOF"},
        {"not gzip", badHeader, 4096, "error: x: gzip: invalid header"},
        {"wrong checksum", badCrc, 4096, "error: x: gzip: invalid checksum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = inflateIn(c.compressed, c.step);
        if (got.size() < 200)
            EXPECT_EQ(got, c.want);
        else
            EXPECT_TRUE(got == c.want) << got.substr(0, 200);
    }
}

// The test server with enough pods that their list is compressed (over 128 KiB).
class CompressionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = fixtures::KubeApiServer::start();
        ASSERT_NE(server, nullptr);
        for (int i = 0; i < 800; ++i) {
            const std::string n = std::to_string(i);
            server->addObject(
                boost::json::parse(
                    R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"p-)" + n +
                    R"(","namespace":"big","uid":"u-)" + n + R"("},"spec":{"nodeName":"node-)" +
                    std::to_string(i % 7) + R"(","containers":[{"name":"c","image":"img:)" + n +
                    R"("}]},"status":{"phase":"Running","podIP":"10.0.)" + std::to_string(i / 200) +
                    "." + std::to_string(i % 200) + R"("}})")
                    .as_object());
        }
        kubeconfig = server->writeKubeconfig(dir.file("kubeconfig"));
    }

    // clientWith returns a client of the server's kubeconfig with compression off or on.
    Client clientWith(bool disableCompression) {
        auto cfg = loadKubeconfig(kubeconfig);
        EXPECT_TRUE(cfg.ok());
        cfg->disableCompression = disableCompression;
        return Client::create(*cfg).value();
    }

    // list GETs the pods of "big"; encoding receives the answer's Content-Encoding.
    base::Result<std::string> list(const Client& c, std::string& encoding) {
        Request req;
        req.path = "/api/v1/namespaces/big/pods";
        std::string body;
        unsigned code = 0;
        auto st = c.transport().perform(
            ctx, req,
            [&](unsigned status, const http::fields& h) {
                code = status;
                auto it = h.find(http::field::content_encoding);
                encoding = it == h.end() ? "" : std::string(it->value());
            },
            [&](std::string_view data) {
                body.append(data);
                return base::ok();
            });
        if (!st) return st.error();
        EXPECT_EQ(code, 200u);
        return body;
    }

    fixtures::TempDir dir;
    std::unique_ptr<fixtures::KubeApiServer> server;
    std::string kubeconfig;
    base::Context ctx = base::Context::background();
};

TEST_F(CompressionTest, ListsAreTheSameWithAndWithoutGzip) {
    std::string plainEncoding, gzipEncoding;
    auto plain = list(clientWith(true), plainEncoding);
    ASSERT_TRUE(plain.ok()) << plain.error().text();
    auto gzipped = list(clientWith(false), gzipEncoding);
    ASSERT_TRUE(gzipped.ok()) << gzipped.error().text();
    EXPECT_EQ(plainEncoding, "");
    EXPECT_EQ(gzipEncoding, "gzip");
    ASSERT_GT(plain->size(), 128u * 1024);
    // The same document, apart from the list's resourceVersion (the same store: equal too).
    EXPECT_EQ(base::parseJson(*gzipped).value(), base::parseJson(*plain).value());

    // Asked for by every request, unless the cluster entry says no.
    auto reqs = server->requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].headers.count("accept-encoding"), 0u);
    EXPECT_EQ(reqs[1].headers["accept-encoding"], "gzip");

    // The streamed readers read the compressed list as they read the plain one.
    auto items = clientWith(false).getJson(ctx, "/api/v1/namespaces/big/pods");
    ASSERT_TRUE(items.ok()) << items.error().text();
    EXPECT_EQ(items->at("items").as_array().size(), 800u);
}

TEST_F(CompressionTest, TheKubeconfigTurnsCompressionOff) {
    std::string text = base::readFile(kubeconfig).value();
    const auto at = text.find("    server: ");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "    disable-compression: true\n");
    const std::string off = dir.write("kubeconfig-off", text);
    auto client = Client::fromKubeconfig(off);
    ASSERT_TRUE(client.ok()) << client.error().text();
    server->clearRequests();
    auto r = client->getJson(ctx, "/api/v1/namespaces/big/pods");
    ASSERT_TRUE(r.ok()) << r.error().text();
    for (const auto& req : server->requests())
        EXPECT_EQ(req.headers.count("accept-encoding"), 0u) << req.target;
}

// A list cut by the link inside its compressed body fails as Go's client says, and hands on
// no document.
TEST_F(CompressionTest, ACutCompressedListIsAnError) {
    fixtures::Fault cut;
    cut.dropMidStream = true;
    server->injectFault("/api/v1/namespaces/big/pods", cut);
    std::string encoding;
    auto r = list(clientWith(false), encoding);
    EXPECT_EQ(encoding, "gzip");
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().text(), HasSubstr("/api/v1/namespaces/big/pods\": unexpected EOF"));
    EXPECT_TRUE(r.error().is(base::ErrorKind::Unavailable));

    server->injectFault("/api/v1/namespaces/big/pods", cut);
    auto doc = clientWith(false).getJson(ctx, "/api/v1/namespaces/big/pods");
    ASSERT_FALSE(doc.ok());
    EXPECT_THAT(doc.error().text(), HasSubstr("unexpected EOF"));
}

// Logs and watches keep working with gzip asked for.
TEST_F(CompressionTest, StreamsStillArrive) {
    std::string log;
    for (int i = 0; log.size() < 200 * 1024; ++i) log += "line " + std::to_string(i) + "\n";
    server->setPodLog("default", "web-1", "web", log);
    std::string got;
    auto st = stream(clientWith(false), ctx, "/api/v1/namespaces/default/pods/web-1/log", {},
                     [&](std::string_view chunk) {
                         got.append(chunk);
                         return base::ok();
                     });
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_TRUE(got == log);
}

}  // namespace
}  // namespace kubeclient
