#include "AgeEncryption.h"
#include "TempDir.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace velk;

namespace {

// A key pair of the real age tool: its identity file and its public key.
struct Identity {
    std::string keyFile;
    std::string publicKey;
};

Identity makeIdentity(const TempDir& dir, const std::string& name) {
    Identity id{dir.file(name), {}};
    std::string cmd = "age-keygen -o '" + id.keyFile + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return id;
    std::ifstream in(id.keyFile);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("# public key: ", 0) == 0)
            id.publicKey = line.substr(14);
    return id;
}

// Fills a file with bytes that do not repeat within a chunk, so a chunk out of place shows.
void writePattern(const std::string& path, uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint64_t state = 0x9e3779b97f4a7c15ull;
    for (uint64_t left = size; left > 0;) {
        for (char& c : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            c = static_cast<char>(state);
        }
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

bool sameFiles(const std::string& a, const std::string& b) {
    return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}

// Whether the real age tool opens the file with this identity, into out.
bool ageDecrypts(const std::string& file, const Identity& id, const std::string& out) {
    // Standard output rather than -o: age makes no file for an empty plain text.
    std::string cmd = "age -d -i '" + id.keyFile + "' '" + file + "' >'" + out + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

std::vector<age::Recipient> recipientsOf(const std::vector<const Identity*>& ids) {
    std::vector<age::Recipient> out;
    for (const Identity* id : ids) {
        auto r = age::parseRecipient(id->publicKey);
        if (r)
            out.push_back(*r);
    }
    return out;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class AgeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access("/usr/bin/age", X_OK), 0)
            << "the age tool is missing (Debian package age, scripts/install-deps.sh)";
        alice = makeIdentity(keys, "alice.txt");
        bob = makeIdentity(keys, "bob.txt");
        ASSERT_FALSE(alice.publicKey.empty());
        ASSERT_FALSE(bob.publicKey.empty());
    }
    TempDir keys;
    TempDir dir;
    Identity alice, bob;
};

struct SizeCase {
    const char* name;
    uint64_t size;
};

class AgeSizes : public AgeFileTest, public ::testing::WithParamInterface<SizeCase> {};

// Each size is encrypted to one recipient and to two; the real tool must give back the very
// bytes with each identity, and the file must hold exactly the chunks the format asks for.
TEST_P(AgeSizes, TheAgeToolDecryptsToTheSameBytes) {
    const uint64_t size = GetParam().size;
    std::string plain = dir.file("archive.zip");
    writePattern(plain, size);
    for (auto ids : {std::vector<const Identity*>{&alice}, {&alice, &bob}}) {
        SCOPED_TRACE(std::to_string(ids.size()) + " recipient(s)");
        std::string sealed = dir.file("archive.zip.age");
        std::string error;
        std::vector<uint64_t> reports;
        ASSERT_TRUE(age::encryptFile(plain, sealed, recipientsOf(ids), &error,
                                     [&](uint64_t done, uint64_t) { reports.push_back(done); }))
            << error;
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), size);
        struct stat st {};
        ASSERT_EQ(stat(sealed.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Header, 16 bytes of nonce, then every chunk with its 16-byte tag; an empty file is
        // one empty final chunk, a multiple of 64 KiB ends with a full final chunk.
        uint64_t chunks = size == 0 ? 1 : (size + age::kChunkSize - 1) / age::kChunkSize;
        std::string head = readAll(sealed).substr(0, 4096);
        size_t headerEnd = head.find("\n", head.find("\n---") + 1) + 1;
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), headerEnd + 16 + chunks * 16 + size);
        for (const Identity* id : ids) {
            std::string back = dir.file("back.zip");
            ASSERT_TRUE(ageDecrypts(sealed, *id, back)) << "with " << id->keyFile;
            EXPECT_TRUE(sameFiles(plain, back));
            std::remove(back.c_str());
        }
        std::remove(sealed.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, AgeSizes,
                         ::testing::Values(SizeCase{"Empty", 0}, SizeCase{"OneByte", 1},
                                           SizeCase{"ChunkLessOne", 64 * 1024 - 1},
                                           SizeCase{"OneChunk", 64 * 1024},
                                           SizeCase{"ChunkAndOne", 64 * 1024 + 1},
                                           SizeCase{"TwoHundredMegabytes", 200ull << 20}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(AgeFileTest, OnlyTheNamedRecipientsCanOpenIt) {
    std::string plain = dir.file("a.zip");
    writePattern(plain, 1000);
    ASSERT_TRUE(age::encryptFile(plain, dir.file("a.zip.age"), recipientsOf({&bob})));
    EXPECT_FALSE(ageDecrypts(dir.file("a.zip.age"), alice, dir.file("out")));
    EXPECT_TRUE(ageDecrypts(dir.file("a.zip.age"), bob, dir.file("out")));
}

// Every part of the file is covered: a byte changed anywhere makes the tool refuse it.
TEST_F(AgeFileTest, AChangedByteAnywhereIsRefused) {
    std::string plain = dir.file("a.zip");
    const uint64_t size = 3 * age::kChunkSize + 100; // four chunks
    writePattern(plain, size);
    std::string sealed = dir.file("a.zip.age");
    ASSERT_TRUE(age::encryptFile(plain, sealed, recipientsOf({&alice, &bob})));
    const std::string good = readAll(sealed);
    ASSERT_TRUE(ageDecrypts(sealed, alice, dir.file("out")));
    const size_t headerEnd = good.find("\n", good.find("\n---") + 1) + 1;
    const size_t payload = headerEnd + 16;
    const size_t sealedChunk = age::kChunkSize + 16;
    struct Place {
        const char* what;
        size_t offset;
    };
    const Place places[] = {
        {"version line", 3},
        {"first stanza's share", good.find("-> X25519 ") + 12},
        {"first stanza's body", good.find("\n", good.find("-> X25519 ")) + 5},
        {"second stanza's body", good.find("\n", good.rfind("-> X25519 ")) + 5},
        {"header MAC", headerEnd - 5},
        {"payload nonce", headerEnd + 3},
        {"first chunk", payload + 10},
        {"tag of the first chunk", payload + sealedChunk - 1},
        {"second chunk", payload + sealedChunk + 1000},
        {"third chunk", payload + 2 * sealedChunk + 5},
        {"last chunk", payload + 3 * sealedChunk + 50},
        {"last byte", good.size() - 1},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.what);
        ASSERT_LT(p.offset, good.size());
        std::string bad = good;
        bad[p.offset] = static_cast<char>(bad[p.offset] ^ 0x01);
        std::ofstream(sealed, std::ios::binary | std::ios::trunc) << bad;
        EXPECT_FALSE(ageDecrypts(sealed, alice, dir.file("out")));
    }
    // A file cut after a whole chunk lacks its final chunk.
    std::ofstream(sealed, std::ios::binary | std::ios::trunc)
        << good.substr(0, payload + 2 * sealedChunk);
    EXPECT_FALSE(ageDecrypts(sealed, alice, dir.file("out")));
}

TEST_F(AgeFileTest, AFailedEncryptionLeavesNoFile) {
    std::string error;
    EXPECT_FALSE(age::encryptFile(dir.file("missing.zip"), dir.file("x.age"),
                                  recipientsOf({&alice}), &error));
    EXPECT_NE(error.find("missing.zip"), std::string::npos) << error;
    writePattern(dir.file("a.zip"), 10);
    EXPECT_FALSE(age::encryptFile(dir.file("a.zip"), dir.file("no/such/folder/x.age"),
                                  recipientsOf({&alice}), &error));
    // A stop asked for from the progress call removes the temporary.
    writePattern(dir.file("big.zip"), 5 << 20);
    EXPECT_THROW(age::encryptFile(dir.file("big.zip"), dir.file("big.zip.age"),
                                  recipientsOf({&alice}), &error,
                                  [](uint64_t, uint64_t) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.zip", "big.zip"}));
}

TEST(AgeRecipients, ParsesAndRefuses) {
    // A key made by age-keygen and the same key in capitals (Bech32 allows either case).
    const std::string key = "age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p";
    std::string upper = key;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string text;
        bool valid;
    };
    std::string changed = key;
    changed[20] = changed[20] == 'q' ? 'p' : 'q';
    std::string mixed = key;
    mixed[10] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[10])));
    const Case cases[] = {
        {key, true},
        {upper, true},
        {changed, false},                            // one character mistyped
        {mixed, false},                              // mixed case
        {"age1" + key.substr(5), false},             // one character missing
        {key.substr(0, 40), false},                  // cut short
        {"AGE-SECRET-KEY-1" + key.substr(4), false}, // a secret key's prefix
        {"age1bqqqqqqqqqqqq", false},                // 'b' is no Bech32 character
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto r = age::parseRecipient(c.text, &error);
        EXPECT_EQ(r.has_value(), c.valid) << error;
        if (!c.valid) {
            EXPECT_FALSE(error.empty());
        }
    }
    auto a = age::parseRecipient(key);
    auto b = age::parseRecipient(upper);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->publicKey, b->publicKey);

    std::vector<age::Recipient> list;
    EXPECT_TRUE(age::parseRecipients(" " + key + ",\n" + upper + " ; ", list));
    EXPECT_EQ(list.size(), 2u);
    std::string error;
    EXPECT_FALSE(age::parseRecipients(key + "," + changed, list, &error));
    EXPECT_NE(error.find(changed), std::string::npos) << error;
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(age::parseRecipients(" , ", list, &error));
}

// RFC 5869's SHA-256 cases 1 and 3 (the second without salt and info, as the header MAC key).
TEST(AgeHkdf, MatchesTheRfcVectors) {
    auto bytes = [](const std::string& hex) {
        std::vector<unsigned char> out;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return out;
    };
    std::vector<unsigned char> ikm(22, 0x0b);
    std::string info(reinterpret_cast<const char*>(bytes("f0f1f2f3f4f5f6f7f8f9").data()), 10);
    EXPECT_EQ(age::hkdfSha256(ikm, bytes("000102030405060708090a0b0c"), info, 42),
              bytes("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b8"
                    "87185865"));
    EXPECT_EQ(age::hkdfSha256(ikm, {}, "", 42),
              bytes("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4"
                    "b61a96c8"));
}

} // namespace
