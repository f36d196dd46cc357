// Tests of the encrypted cluster store and its key file, checked against an independent decrypt.
#include "core/store_encrypted.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/fileutil.h"
#include "core/store_key.h"
#include "fixtures/child_process.h"
#include "fixtures/file_checks.h"
#include "fixtures/tempdir.h"

namespace {

using base::Context;
using core::ClusterProfile;

// A fixed 32-byte key in hex, used where a test must know the key beforehand. Tests that skip it
// let the store create its own key.
const std::string keyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// Turns each pair of hex digits into one byte, so the 64 characters of keyHex give 32 bytes,
// starting with 0, 1, 2. A last unpaired digit is ignored, and a pair that does not start as a
// number makes std::stoi throw.
std::string rawKey(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// sealText and openText do AES-256-GCM on their own, so the tests do not trust the store's code.
std::string sealText(const std::string& plain, const std::string& key) {
    // The sealed layout is a 12-byte nonce, then ciphertext as long as the plaintext, then a
    // 16-byte tag. Sealing "{}" therefore gives 12 + 2 + 16 = 30 bytes.
    std::string out(12 + plain.size() + 16, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    RAND_bytes(p, 12);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()), p);
    EVP_EncryptUpdate(ctx, p + 12, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    // GCM is a stream mode, so this adds no bytes and only completes the tag. The tag can be
    // fetched only after this call.
    EVP_EncryptFinal_ex(ctx, p + 12 + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, p + 12 + plain.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

std::optional<std::string> openText(const std::string& data, const std::string& key) {
    // 28 is the nonce plus the tag, the size of a sealed empty text. Without this check the
    // subtraction below would wrap around for shorter input.
    if (data.size() < 28) return std::nullopt;
    std::string plain(data.size() - 28, '\0');
    // A separate copy, because the control call that sets the tag takes a non-const pointer.
    std::string tag = data.substr(data.size() - 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(data.data()));
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                      reinterpret_cast<const unsigned char*>(data.data()) + 12,
                      static_cast<int>(plain.size()));
    // The expected tag has to be in place before the final call, which is the step that compares
    // it.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
    // The update above has already produced bytes, but they count as plaintext only if this
    // returns 1. A wrong key, nonce, ciphertext or tag ends here and yields nullopt.
    int ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len);
    EVP_CIPHER_CTX_free(ctx);
    if (ok != 1) return std::nullopt;
    return plain;
}

using fixtures::modeOf;

// Returns the file's bytes, or a marker text when reading fails, so a comparison with expected
// content fails visibly instead of crashing. At 9 bytes the marker is also too short for openText,
// which returns nullopt for it.
std::string read(const std::string& path) {
    auto r = base::readFile(path);
    return r.ok() ? *r : std::string("<missing>");
}

// Gives each test its own temporary folder, with the store file and the key file side by side, and
// a store opened on that path. The helpers reach the files directly, around the store, so a test
// can plant content the store would not write or check what it really wrote.
class StoreTest : public ::testing::Test {
  protected:
    // Declared first because the initializers of path and keyPath use it, and members are
    // initialized in declaration order.
    fixtures::TempDir dir;
    std::string path = dir.file("clusters.json");
    std::string keyPath = dir.file("store.key");
    std::shared_ptr<core::EncryptedClusterStore> store = core::NewEncryptedClusterStore(path);
    Context ctx = Context::background();

    // Call this before the store first needs a key. Otherwise an Upsert or Delete creates a random
    // one.
    void useKnownKey() { dir.write("store.key", keyHex + "\n"); }
    // plaintext decrypts the store file with the key file's key.
    std::optional<std::string> plaintext() {
        // Takes the first 64 characters to drop the final newline of the key file. The result is
        // nullopt when the store file does not authenticate under that key.
        return openText(read(path), rawKey(read(keyPath).substr(0, 64)));
    }
    // Seals with keyHex whatever the key file holds, so the store can open the result only after
    // useKnownKey.
    void writeSealed(const std::string& plain) {
        dir.write("clusters.json", sealText(plain, rawKey(keyHex)));
    }
    // Uses EXPECT and returns an empty list on failure, because ASSERT macros work only in
    // functions returning void. The test goes on after a failed read, but is still marked failed.
    std::vector<ClusterProfile> listOk() {
        auto got = store->List(ctx);
        EXPECT_TRUE(got.ok()) << got.error().text();
        return got.ok() ? *got : std::vector<ClusterProfile>{};
    }
};

// Fills the fields in the order id, name, type, kubeConfig, talosConfig, talosContext,
// apiEndpoint. Two calls with the same arguments compare equal, which lets tests build the
// expected value again instead of keeping it.
ClusterProfile profile(std::string id, std::string name = "n") {
    return ClusterProfile{
        std::move(id), std::move(name),        "talos", "~/kube", "/t/talosconfig",
        "ctx",         "https://10.0.0.1:6443"};
}

TEST_F(StoreTest, MissingFileIsEmptyAndTouchesNothing) {
    EXPECT_TRUE(listOk().empty());
    EXPECT_FALSE(base::fileExists(path));
    EXPECT_FALSE(base::fileExists(keyPath)) << "a read never creates a key";
}

// Deleting from a store that does not exist yet still writes one, and creates the key file needed
// to seal it.
TEST_F(StoreTest, DeleteOnMissingFileWritesSealedEmptyObject) {
    ASSERT_TRUE(store->Delete(ctx, "nothing").ok());
    EXPECT_EQ(plaintext(), "{}");
    EXPECT_EQ(read(path).size(), 12u + 2u + 16u);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(keyPath), 0600u);
    std::string key = read(keyPath);
    ASSERT_EQ(key.size(), 65u);
    EXPECT_EQ(key.back(), '\n');
    // The first character outside lowercase hex is at index 64, the newline, so the 64 before it
    // are all hex digits.
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), 64u);
}

TEST_F(StoreTest, ExactPlaintext) {
    useKnownKey();
    ClusterProfile b{"b", "Prod <EU> & more", "", "/k", "", "", ""};
    ClusterProfile a{"a", "quote \" and \\", "kind", "", "tc", "admin@x", "1.2.3.4"};
    ClusterProfile upper{"B", "upper sorts first", "", "", "", "", ""};
    ASSERT_TRUE(store->Upsert(ctx, b).ok());
    ASSERT_TRUE(store->Upsert(ctx, a).ok());
    ASSERT_TRUE(store->Upsert(ctx, upper).ok());
    const std::string want =
        "{\n"
        "  \"B\": {\n"
        "    \"id\": \"B\",\n"
        "    \"name\": \"upper sorts first\",\n"
        "    \"type\": \"\",\n"
        "    \"kubeConfig\": \"\",\n"
        "    \"talosConfig\": \"\",\n"
        "    \"talosContext\": \"\",\n"
        "    \"apiEndpoint\": \"\"\n"
        "  },\n"
        "  \"a\": {\n"
        "    \"id\": \"a\",\n"
        "    \"name\": \"quote \\\" and \\\\\",\n"
        "    \"type\": \"kind\",\n"
        "    \"kubeConfig\": \"\",\n"
        "    \"talosConfig\": \"tc\",\n"
        "    \"talosContext\": \"admin@x\",\n"
        "    \"apiEndpoint\": \"1.2.3.4\"\n"
        "  },\n"
        "  \"b\": {\n"
        "    \"id\": \"b\",\n"
        "    \"name\": \"Prod \\u003cEU\\u003e \\u0026 more\",\n"
        "    \"type\": \"\",\n"
        "    \"kubeConfig\": \"/k\",\n"
        "    \"talosConfig\": \"\",\n"
        "    \"talosContext\": \"\",\n"
        "    \"apiEndpoint\": \"\"\n"
        "  }\n"
        "}";
    EXPECT_EQ(plaintext(), want);
}

// Three upserts with two distinct ids leave two profiles, because the second write of "one"
// replaces the first.
TEST_F(StoreTest, RoundTripReplaceAndDelete) {
    ASSERT_TRUE(store->Upsert(ctx, profile("one")).ok());
    ASSERT_TRUE(store->Upsert(ctx, profile("two")).ok());
    ASSERT_TRUE(store->Upsert(ctx, profile("one", "second version")).ok());
    auto got = listOk();
    ASSERT_EQ(got.size(), 2u);
    // Sorted here so that the checks by index do not depend on the order List returns.
    std::sort(got.begin(), got.end(), [](auto& x, auto& y) { return x.ID < y.ID; });
    EXPECT_EQ(got[0], profile("one", "second version"));
    EXPECT_EQ(got[1], profile("two"));

    ASSERT_TRUE(store->Delete(ctx, "one").ok());
    // Deleting an id that is not stored succeeds and leaves the remaining profile in place.
    ASSERT_TRUE(store->Delete(ctx, "not-stored").ok());
    got = listOk();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ID, "two");
    // A second store on the same file sees the same profiles: nothing lives in memory.
    auto again = core::NewEncryptedClusterStore(path)->List(ctx);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, got);
}

TEST_F(StoreTest, EveryWriteUsesAFreshNonce) {
    ASSERT_TRUE(store->Upsert(ctx, profile("x")).ok());
    std::string first = read(path);
    ASSERT_TRUE(store->Upsert(ctx, profile("x")).ok());
    std::string second = read(path);
    EXPECT_NE(first, second);
    // The first 12 bytes are the nonce. GCM loses its protection if a nonce is used twice with one
    // key, so saving identical content must still draw a new one.
    EXPECT_NE(first.substr(0, 12), second.substr(0, 12));
    std::string key = rawKey(read(keyPath).substr(0, 64));
    EXPECT_EQ(openText(first, key), openText(second, key));
    // The comparison above would also hold if neither text could be opened, so this confirms that
    // the content is really readable.
    EXPECT_EQ(listOk(), std::vector<ClusterProfile>{profile("x")});
}

TEST_F(StoreTest, EmptyIdIsAnOrdinaryMember) {
    ASSERT_TRUE(store->Upsert(ctx, profile("")).ok());
    auto got = listOk();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ID, "");
    EXPECT_NE(plaintext()->find("\"\": {"), std::string::npos);
    ASSERT_TRUE(store->Delete(ctx, "").ok());
    EXPECT_TRUE(listOk().empty());
}

// A member's name and the id inside it normally agree, and here they are made to differ. List
// reports the inner id "beta", while Delete looks for the member "alpha", so deleting "beta"
// succeeds but removes nothing.
TEST_F(StoreTest, MemberNameIsTheKeyStoredIdIsListed) {
    useKnownKey();
    writeSealed(R"({"alpha": {"id": "beta", "name": "A"}})");
    auto got = listOk();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ID, "beta");
    ASSERT_TRUE(store->Delete(ctx, "beta").ok());
    EXPECT_EQ(listOk().size(), 1u) << "delete goes by member name";
    ASSERT_TRUE(store->Delete(ctx, "alpha").ok());
    EXPECT_TRUE(listOk().empty());
}

// Lists what the decoder accepts without an error. Field names match in any letter case, null
// stands for an empty value, unknown fields are skipped, and when two spellings of one field occur
// the later in the text counts: "id": "a" followed by "Id": "b" gives "b".
TEST_F(StoreTest, LenientDecoding) {
    useKnownKey();
    const struct {
        const char* name;
        std::string plain;
        std::vector<ClusterProfile> want;
    } cases[] = {
        {"null plaintext", "null", {}},
        {"empty object", "{}", {}},
        {"keys in any case",
         R"({"m": {"ID": "m", "NAME": "n", "KubeConfig": "/k", "APIENDPOINT": "e"}})",
         {ClusterProfile{"m", "n", "", "/k", "", "", "e"}}},
        {"unknown keys ignored, missing keys empty",
         R"({"m": {"id": "m", "extra": [1, {}], "color": 3}})",
         {ClusterProfile{"m", "", "", "", "", "", ""}}},
        {"null field",
         R"({"m": {"id": "m", "name": null}})",
         {ClusterProfile{"m", "", "", "", "", "", ""}}},
        {"null profile", R"({"m": null})", {ClusterProfile{}}},
        {"later spelling wins",
         R"({"m": {"id": "a", "Id": "b"}})",
         {ClusterProfile{"b", "", "", "", "", "", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeSealed(c.plain);
        EXPECT_EQ(listOk(), c.want);
    }
}

// These texts decrypt correctly but are not an object of profiles with string fields. Upsert and
// Delete must read the old content before they write, so they fail as List does instead of
// replacing a store they could not understand.
TEST_F(StoreTest, DecodeFaultsLeaveTheFileUntouched) {
    useKnownKey();
    const struct {
        const char* name;
        std::string plain;
    } cases[] = {
        {"not json", "{oops"},
        {"array at the top", "[]"},
        {"string at the top", "\"x\""},
        {"profile is a number", R"({"m": 5})"},
        {"field is a number", R"({"m": {"id": 5}})"},
        {"field is an object", R"({"m": {"name": {}}})"},
        {"trailing text", "{} {}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeSealed(c.plain);
        std::string before = read(path);
        auto got = store->List(ctx);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().text().rfind("decode store: ", 0), 0u) << got.error().text();
        // Some cause must follow the prefix, so an error with the bare prefix fails the test.
        EXPECT_GT(got.error().text().size(), std::string("decode store: ").size());
        auto up = store->Upsert(ctx, profile("new"));
        ASSERT_FALSE(up.ok());
        EXPECT_EQ(up.error().text(), got.error().text());
        EXPECT_FALSE(store->Delete(ctx, "m").ok());
        // Compares sealed bytes, so even saving the same content again would be noticed through
        // its new nonce.
        EXPECT_EQ(read(path), before);
    }
}

TEST_F(StoreTest, DecryptFaults) {
    useKnownKey();
    ASSERT_TRUE(store->Upsert(ctx, profile("p")).ok());
    const std::string good = read(path);
    // Flips the lowest bit of one byte in a copy. Offset 3 lies in the nonce, offset 20 is the
    // ninth ciphertext byte (20 - 12 = 8, counted from zero), and size - 2 lies in the tag.
    auto flip = [&](size_t at) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x01);
        return s;
    };
    // Too short to hold a nonce and a tag: cut, whatever the key (it read as a wrong key).
    auto cut = [](size_t n) {
        return "decrypt store: the file is truncated or damaged (" + std::to_string(n) +
               " bytes; a sealed store has at least 28)";
    };
    // From 28 bytes up, the length alone cannot show damage. Dropping or adding one byte shifts
    // which 16 bytes are taken as the tag, so those cases end in the same message as an altered
    // byte.
    const std::string authFailed = "decrypt store: cipher: message authentication failed";
    const struct {
        const char* name;
        std::string content, want;
    } cases[] = {
        {"empty file", "", cut(0)},
        {"five bytes", "12345", cut(5)},
        {"eleven bytes", std::string(11, 'x'), cut(11)},
        {"nonce only", good.substr(0, 12), cut(12)},
        {"27 bytes", good.substr(0, 27), cut(27)},
        {"nonce and a tag-sized tail", std::string(28, 'x'), authFailed},
        {"cut by one byte", good.substr(0, good.size() - 1), authFailed},
        {"one more byte", good + "x", authFailed},
        {"nonce altered", flip(3), authFailed},
        {"ciphertext altered", flip(20), authFailed},
        {"tag altered", flip(good.size() - 2), authFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("clusters.json", c.content);
        auto got = store->List(ctx);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().text(), c.want);
        auto up = store->Upsert(ctx, profile("q"));
        ASSERT_FALSE(up.ok());
        EXPECT_EQ(up.error().text(), c.want);
        EXPECT_EQ(read(path), c.content) << "a failed read leaves the file untouched";
    }
}

// The first Upsert creates a random key, so putting keyHex in the key file makes it a well-formed
// key that does not fit the store.
TEST_F(StoreTest, WrongKeyFailsAndTouchesNothing) {
    ASSERT_TRUE(store->Upsert(ctx, profile("p")).ok());
    std::string before = read(path);
    dir.write("store.key", keyHex);  // another valid key, without the final newline
    auto got = store->List(ctx);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), "decrypt store: cipher: message authentication failed");
    EXPECT_FALSE(store->Delete(ctx, "p").ok());
    EXPECT_EQ(read(path), before);
    // The key file must keep its exact bytes too: the missing final newline is not added.
    EXPECT_EQ(read(keyPath), keyHex);
}

TEST_F(StoreTest, StoreWithoutItsKeyFileIsNotReplaced) {
    ASSERT_TRUE(store->Upsert(ctx, profile("p")).ok());
    std::string before = read(path);
    ASSERT_EQ(::unlink(keyPath.c_str()), 0);
    auto got = store->List(ctx);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(),
              "decrypt store: store key: open " + keyPath + ": no such file or directory");
    // With a store file present, Upsert has to decrypt before it can save, so the missing key
    // stops it before a new key could be created.
    auto up = store->Upsert(ctx, profile("q"));
    ASSERT_FALSE(up.ok());
    EXPECT_EQ(read(path), before);
    EXPECT_FALSE(base::fileExists(keyPath)) << "a new key would lock the old store for good";
}

// No store file exists here, so there is nothing to decrypt and the bad key is met only when
// sealing. That is why the message starts with "encrypt store" and not "decrypt store".
TEST_F(StoreTest, MalformedKeyFileIsNeverReplaced) {
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"63 characters", keyHex.substr(1)},
        {"65 characters", keyHex + "0"},
        {"not hex", "zz" + keyHex.substr(2)},
        {"two newlines", keyHex + "\n\n"},
        {"carriage return", keyHex + "\r\n"},
        {"blank before", " " + keyHex},
        {"raw bytes", rawKey(keyHex)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("store.key", c.content);
        auto up = store->Upsert(ctx, profile("p"));
        ASSERT_FALSE(up.ok());
        EXPECT_EQ(up.error().text(),
                  "encrypt store: store key: " + keyPath + ": want 64 hex characters");
        // Several cases contain the whole of keyHex, such as the one with an extra "0", so a
        // message quoting the file's content would be caught here.
        EXPECT_EQ(up.error().text().find(keyHex), std::string::npos) << "the key is never shown";
        EXPECT_EQ(read(keyPath), c.content);
        EXPECT_FALSE(base::fileExists(path));
    }
}

// The three accepted forms are bare hex, hex with one newline, and uppercase hex. Each must load
// as the same 32 bytes.
TEST_F(StoreTest, KeyFileForms) {
    for (const std::string& form :
         {keyHex, keyHex + "\n",
          std::string("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F")}) {
        SCOPED_TRACE(form);
        dir.write("store.key", form);
        auto key = core::loadStoreKey(dir.path(), false);
        ASSERT_TRUE(key.ok()) << key.error().text();
        EXPECT_EQ(*key, rawKey(keyHex));
    }
}

TEST_F(StoreTest, ReadAndWriteFaults) {
    // A directory where the file should be cannot be read.
    fixtures::TempDir other;
    // Writing a file below it turns clusters.json itself into a folder.
    other.write("clusters.json/inner", "");
    auto dirStore = core::NewEncryptedClusterStore(other.file("clusters.json"));
    auto got = dirStore->List(ctx);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(),
              "read store: " + other.file("clusters.json") + " is not a regular file");
    EXPECT_FALSE(dirStore->Upsert(ctx, profile("p")).ok());

    // A file name too long for its temporary sibling: reading finds nothing, writing fails.
    std::string longName = dir.file(std::string(250, 'c'));
    auto longStore = core::NewEncryptedClusterStore(longName);
    // A 250-character name still fits the usual 255-byte limit, so the lookup simply finds no
    // file. A longer temporary name beside it goes over that limit, and the save fails at the
    // write step.
    EXPECT_TRUE(longStore->List(ctx).ok());
    auto up = longStore->Upsert(ctx, profile("p"));
    ASSERT_FALSE(up.ok());
    EXPECT_EQ(up.error().text().rfind("write store: ", 0), 0u) << up.error().text();
}

TEST_F(StoreTest, RewriteGivesMode0600) {
    ASSERT_TRUE(store->Upsert(ctx, profile("p")).ok());
    ::chmod(path.c_str(), 0644);
    // The file was opened up to 0644 just before, so this shows that a save does not carry over
    // the mode of the file it replaces.
    ASSERT_TRUE(store->Upsert(ctx, profile("q")).ok());
    EXPECT_EQ(modeOf(path), 0600u);
}

// openStoreFile works on bytes and a key passed in, with no path. Its errors carry the same
// prefixes as those of the store.
TEST_F(StoreTest, OpenStoreFile) {
    ASSERT_TRUE(store->Upsert(ctx, profile("b")).ok());
    ASSERT_TRUE(store->Upsert(ctx, profile("a")).ok());
    auto key = core::loadStoreKey(dir.path(), false);
    ASSERT_TRUE(key.ok());
    auto got = core::openStoreFile(read(path), *key);
    ASSERT_TRUE(got.ok()) << got.error().text();
    // Saved as b then a, but returned as a then b, the order of the member names in the file.
    EXPECT_EQ(*got, (std::vector<ClusterProfile>{profile("a"), profile("b")}));
    EXPECT_EQ(core::openStoreFile("short", *key).error().text(),
              "decrypt store: the file is truncated or damaged (5 bytes; a sealed store has at "
              "least 28)");
    EXPECT_EQ(core::openStoreFile(read(path), rawKey(keyHex)).error().text(),
              "decrypt store: cipher: message authentication failed");
    // Sealed with the right key, so decryption succeeds and the fault can come only from decoding:
    // the text is an array, not an object.
    auto bad = core::openStoreFile(sealText("[1]", *key), *key);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text().rfind("decode store: ", 0), 0u);
}

// The second argument says whether a missing key file may be created. With false the call reports
// NotFound and leaves the folder as it was; once a key exists, both values return that same key.
TEST_F(StoreTest, LoadStoreKeyCreatesOnlyWhenAsked) {
    auto missing = core::loadStoreKey(dir.path(), false);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().is(base::ErrorKind::NotFound));
    EXPECT_EQ(missing.error().text().rfind("store key: ", 0), 0u);
    EXPECT_FALSE(base::fileExists(keyPath));

    auto made = core::loadStoreKey(dir.path(), true);
    ASSERT_TRUE(made.ok()) << made.error().text();
    // The caller gets 32 raw bytes, while the file holds them as 64 hex characters.
    EXPECT_EQ(made->size(), 32u);
    EXPECT_EQ(modeOf(keyPath), 0600u);
    EXPECT_EQ(core::loadStoreKey(dir.path(), true).value(), *made);
    EXPECT_EQ(core::loadStoreKey(dir.path(), false).value(), *made);

    fixtures::TempDir fresh;
    auto otherKey = core::loadStoreKey(fresh.path(), true);
    ASSERT_TRUE(otherKey.ok());
    EXPECT_NE(*otherKey, *made) << "each installation gets its own random key";
}

TEST_F(StoreTest, ConcurrentKeyCreationAgreesOnOneKey) {
    // Sized before the threads start, so each thread writes its own element and no lock is needed.
    std::vector<std::string> keys(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < keys.size(); ++i)
        threads.emplace_back([&, i] {
            auto k = core::loadStoreKey(dir.path(), true);
            keys[i] = k.ok() ? *k : "error: " + k.error().text();
        });
    for (auto& t : threads) t.join();
    for (const auto& k : keys) EXPECT_EQ(k, keys[0]);
    // Catches the case where all threads got the same error text, which the equality check alone
    // would accept.
    EXPECT_EQ(keys[0].size(), 32u);
}

// Three readers list without pause while four writers save 15 distinct ids each, through one
// shared store. If two read-change-write rounds overlapped, one would overwrite the other's
// profile and the total would fall short of 4 * 15 = 60.
TEST_F(StoreTest, ConcurrentUpsertsLoseNothingAndListsStayWhole) {
    std::atomic<bool> stop{false};
    std::atomic<int> listFailures{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            size_t last = 0;
            while (!stop) {
                auto got = store->List(ctx);
                // Profiles are only added during this test, so the count a reader sees may stay or
                // grow. A smaller one means it saw an incomplete store or a lost save.
                if (!got.ok() || got->size() < last) ++listFailures;
                if (got.ok()) last = got->size();
            }
        });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 15; ++i)
                EXPECT_TRUE(
                    store->Upsert(ctx, profile(std::to_string(w) + "-" + std::to_string(i))).ok());
        });
    for (auto& t : writers) t.join();
    // Set after the writers are joined, so the readers keep listing for as long as saves are
    // running.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(listFailures.load(), 0);
    EXPECT_EQ(listOk().size(), 60u);
}

// Two processes saving at once lost most of one another's profiles: each read the file, changed
// its copy and wrote it back over the other's change.
TEST_F(StoreTest, TwoProcessesSavingAtOnceLoseNothing) {
    constexpr int kEach = 40;
    // Builds the function a child process runs. Its result, 0 if each save worked and 1 at the
    // first failure, is what wait() is compared with below.
    auto saveAll = [this](const std::string& tag) {
        return [this, tag] {
            // Each process with a store of its own, as a second instance would have.
            auto own = core::NewEncryptedClusterStore(path);
            for (int i = 0; i < kEach; ++i)
                if (!own->Upsert(ctx, profile(tag + std::to_string(i))).ok()) return 1;
            return 0;
        };
    };
    // Both children find a key already in place, so the test depends on how they share the store
    // file and not on who creates the key.
    useKnownKey();
    {
        fixtures::Child a(saveAll("a-")), b(saveAll("b-"));
        ASSERT_TRUE(a.started() && b.started());
        EXPECT_EQ(a.wait(), 0);
        EXPECT_EQ(b.wait(), 0);
    }
    // The tags keep the ids apart, a-0 to a-39 and b-0 to b-39, so 80 profiles must remain. The
    // parent's store, opened before the children ran, sees them because it reads the file again.
    EXPECT_EQ(listOk().size(), size_t{2 * kEach});
}

}  // namespace
