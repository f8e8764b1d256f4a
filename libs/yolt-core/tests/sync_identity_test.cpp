// Device identity, sealed boxes and the identity file.

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "sync/identity_internal.hpp"
#include "yolt/core/constants.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/core/sync/identity.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::sync {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes hex(std::string_view text) { return hex_decode(text).value(); }

// Copies 32 bytes without looking at the length, so the text must have at least 64 hex digits.
Key32 key_of(std::string_view text) {
  Key32 key{};
  const Bytes bytes = hex(text);
  std::memcpy(key.data(), bytes.data(), 32);
  return key;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Both ends are included. The counter is an int because a byte counter could never pass 0xff and
// the loop up to 0xff would not end.
Bytes range_bytes(int from, int to) {
  Bytes bytes;
  for (int b = from; b <= to; ++b) bytes.push_back(static_cast<std::uint8_t>(b));
  return bytes;
}

// The lengths matter: SHA-256 gives 32 bytes a round, so 42 bytes take two rounds and 82 take
// three, with the last one cut short. The third case covers empty salt and info.
TEST(Hkdf, Rfc5869Sha256TestCases) {
  struct Case {
    const char* name;
    Bytes ikm, salt, info;
    std::size_t length;
    const char* okm;
  };
  const Case cases[] = {
      {"A.1 basic", Bytes(22, 0x0b), range_bytes(0x00, 0x0c), range_bytes(0xf0, 0xf9), 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"A.2 long inputs", range_bytes(0x00, 0x4f), range_bytes(0x60, 0xaf), range_bytes(0xb0, 0xff), 82,
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
       "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
       "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {"A.3 no salt, no info",
       Bytes(22, 0x0b),
       {},
       {},
       42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    // The case lists the key material first, but the function takes the salt first.
    EXPECT_EQ(hex_encode(detail::hkdf_sha256(c.salt, c.ikm, c.info, c.length)), c.okm) << c.name;
  }
}

// Fixes the layout of the identity file: the first 32 bytes are the signing seed, whose public key
// is the device id, and the next 32 are the sealing secret. Swapping the halves or changing a
// derivation would give existing devices a new id or leave them unable to open their boxes.
// Writing the identity out must return the same 64 bytes.
TEST(Identity, KnownKeysFromTheRfcVectors) {
  // RFC 8032 7.1 TEST 1 (seed and public key), RFC 7748 6.1 (Alice's keys).
  Bytes file =
      hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"
          "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const auto identity = identity_from_bytes(file);
  ASSERT_TRUE(identity);
  EXPECT_EQ(hex_encode(identity->device), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  EXPECT_EQ(hex_encode(sealing_public_key(*identity)),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  const auto bytes = identity_bytes(*identity);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), file);
}

// Length is the only condition: 63 and 65 bytes fail, while any 64 bytes work, even 64 equal ones.
// A new identity must survive the trip through its bytes with both public keys intact, and two new
// ones must differ.
TEST(Identity, OnlySixtyFourBytesMakeOne) {
  for (std::size_t size : {0u, 32u, 63u, 65u, 128u}) {
    EXPECT_FALSE(identity_from_bytes(Bytes(size, 7))) << size;
  }
  EXPECT_TRUE(identity_from_bytes(Bytes(64, 7)));
  const Identity fresh = new_identity();
  const auto bytes = identity_bytes(fresh);
  const auto back = identity_from_bytes(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->device, fresh.device);
  EXPECT_EQ(sealing_public_key(*back), sealing_public_key(fresh));
  EXPECT_NE(new_identity().device, fresh.device);
}

// `to_me` is computed from `me`, so it has to stay declared after it: members are initialised in
// order of declaration. `ad` is extra data that is not in the box but must be the same when
// sealing and opening.
struct Boxes : ::testing::Test {
  Identity me = new_identity();
  Identity other = new_identity();
  Key32 to_me = sealing_public_key(me);
  Bytes ad = text_bytes("library/1-abc/device");
};

// A box is 72 bytes longer than its content: 32 for the ephemeral key, 24 for the nonce and 16 for
// the tag. An empty text therefore still makes a full 72-byte box, and opens to empty bytes
// instead of a failure.
TEST_F(Boxes, SizesAndRoundTrip) {
  for (std::size_t size : {0u, 1u, 32u, 1000u}) {
    Bytes plain(size);
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
    const auto box = seal_box(to_me, plain, ad);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->size(), size + 72);
    EXPECT_EQ(open_sealed_box(me.sealing_secret, *box, ad), plain) << size;
  }
}

// The same input sealed twice must share nothing, which needs a fresh key and nonce each time. For
// 32 bytes of content the box is 104 long, and the four ranges below cover it without a gap.
TEST_F(Boxes, TwoSealsDifferInEveryPart) {
  const Bytes plain(32, 0x55);
  const auto a = seal_box(to_me, plain, ad).value();
  const auto b = seal_box(to_me, plain, ad).value();
  auto part = [](const Bytes& box, std::size_t from, std::size_t to) {
    return Bytes(box.begin() + static_cast<std::ptrdiff_t>(from), box.begin() + static_cast<std::ptrdiff_t>(to));
  };
  EXPECT_NE(part(a, 0, 32), part(b, 0, 32));      // ephemeral key
  EXPECT_NE(part(a, 32, 56), part(b, 32, 56));    // nonce
  EXPECT_NE(part(a, 56, 88), part(b, 56, 88));    // ciphertext
  EXPECT_NE(part(a, 88, 104), part(b, 88, 104));  // tag
}

// Flips each of the 832 bits of a 104-byte box in turn. Bit 255 is the hard one: X25519 ignores
// the top bit of a public key, so the shared secret stays the same and the refusal has to come
// from elsewhere, such as a salt that holds the raw key bytes.
TEST_F(Boxes, AnyChangeOpensToNone) {
  const Bytes plain(32, 0x42);
  const auto box = seal_box(to_me, plain, ad).value();
  for (std::size_t bit = 0; bit < box.size() * 8; ++bit) {
    Bytes flipped = box;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(open_sealed_box(me.sealing_secret, flipped, ad)) << "bit " << bit;
  }
  EXPECT_FALSE(open_sealed_box(me.sealing_secret, box, text_bytes("library/1-abc/devicf")));
  EXPECT_FALSE(open_sealed_box(me.sealing_secret, box, {}));
  EXPECT_FALSE(open_sealed_box(other.sealing_secret, box, ad));
  // 71 bytes is one short of the smallest possible box, so the parts cannot even be cut out. The
  // length has to be checked before anything is read from it.
  EXPECT_FALSE(open_sealed_box(me.sealing_secret, Bytes(box.begin(), box.begin() + 71), ad));
  EXPECT_FALSE(open_sealed_box(me.sealing_secret, Bytes(71, 0), ad));
}

// Points of small order give an all-zero shared secret whatever the secret.
const char* const kLowOrderPoints[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0100000000000000000000000000000000000000000000000000000000000000",
    "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
    "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
};

// With such a recipient key the shared secret is all zeros, and the box key would follow from
// public values alone. Sealing must fail with that reason and not return a box.
TEST_F(Boxes, LowOrderRecipientIsRefused) {
  for (const char* point : kLowOrderPoints) {
    auto box = detail::seal_box_checked(key_of(point), Bytes(32, 1), ad);
    ASSERT_FALSE(box) << point;
    EXPECT_EQ(box.error(), detail::SealFailure::low_order_key);
  }
}

// Builds the box by hand: salt from the ephemeral and the recipient key, key from 32 zero bytes,
// then key, nonce, ciphertext and tag at 0, 32, 56 and 88. An opener that went on with a zero
// shared secret would derive this same key, so it has to refuse the secret itself.
TEST_F(Boxes, BoxMadeWithTheAllZeroSecretDoesNotOpen) {
  // What anyone can make without the recipient's secret: a low-order
  // ephemeral key, so the key is HKDF over 32 zero bytes.
  for (const char* point : kLowOrderPoints) {
    const Key32 ephemeral = key_of(point);
    Bytes salt(ephemeral.begin(), ephemeral.end());
    salt.insert(salt.end(), to_me.begin(), to_me.end());
    const Bytes zeros(32, 0);
    const auto key = detail::hkdf_sha256(salt, zeros, text_bytes(kSealLabel), 32);
    const Bytes plain(32, 9);
    Bytes box(ephemeral.begin(), ephemeral.end());
    // The added bytes are zero, so the nonce at 32 to 55 is 24 zeros.
    box.resize(72 + plain.size());
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(box.data() + 56, box.data() + 56 + plain.size(), nullptr,
                                                        plain.data(), plain.size(), ad.data(), ad.size(), nullptr,
                                                        box.data() + 32, key.data());
    EXPECT_FALSE(open_sealed_box(me.sealing_secret, box, ad)) << point;
  }
}

// Each test gets its own empty home folder. `path` is where load_identity keeps the file below it.
struct IdentityFile : ::testing::Test {
  platform::TempFolder home;
  platform::Path path() const { return home.path() / "sync" / "identity.key"; }
};

// The sync folder does not exist either, so loading has to make both. Mode 0600 matters because
// the file holds the secrets. The second load must return the stored identity, since a new one on
// each start would make this a different device every time.
TEST_F(IdentityFile, MissingFileGetsANewOwnerOnlyIdentityThatStays) {
  const auto first = load_identity(home.path());
  ASSERT_TRUE(first) << first.error().display();
  const auto bytes = platform::read_whole_file(path()).value();
  ASSERT_EQ(bytes.size(), 64u);
  struct stat info {};
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto second = load_identity(home.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->device, first->device);
  EXPECT_EQ(platform::read_whole_file(path()).value(), bytes);
  EXPECT_FALSE(platform::path_exists(home.path() / "sync" / "identity.key.bad"));
}

// Five bytes cannot be an identity, so a new one is made, but the old bytes move to the .bad file
// first and nothing is lost.
TEST_F(IdentityFile, WrongLengthIsKeptBesideThenReplaced) {
  ASSERT_TRUE(platform::make_folder(home.path() / "sync"));
  ASSERT_TRUE(platform::write_whole_file(path(), "short"));
  const auto identity = load_identity(home.path());
  ASSERT_TRUE(identity);
  EXPECT_EQ(platform::read_whole_file(home.path() / "sync" / "identity.key.bad").value(), "short");
  EXPECT_EQ(platform::read_whole_file(path()).value().size(), 64u);
}

// Only a missing file or one of the wrong length may lead to a new identity. If a failed read did
// too, one passing error would cost the device its id.
TEST_F(IdentityFile, ReadFailureIsReturnedAndDestroysNothing) {
  // A folder in the file's place reads with an error that is not "missing".
  ASSERT_TRUE(platform::make_folder(home.path() / "sync"));
  ASSERT_TRUE(platform::make_folder(path()));
  ASSERT_TRUE(platform::write_whole_file(path() / "inside", "kept"));
  const auto identity = load_identity(home.path());
  ASSERT_FALSE(identity);
  EXPECT_NE(identity.error().code, 0);
  EXPECT_EQ(platform::read_whole_file(path() / "inside").value(), "kept");
  EXPECT_FALSE(platform::path_exists(home.path() / "sync" / "identity.key.bad"));
}

}  // namespace
}  // namespace yolt::sync
