/*
 * Creates, stores and loads a device's identity, and seals messages so that only the holder of an
 * X25519 secret can open them. The identity file holds the signing seed followed by the sealing
 * secret; both public keys are derived from these when needed. Sealing makes a fresh ephemeral key
 * and nonce, derives a key through HKDF and encrypts with XChaCha20-Poly1305. Opening reads the
 * ephemeral key and nonce from the front of the box and repeats the derivation, so both sides must
 * agree on every input.
 */
#include "yolt/core/sync/identity.hpp"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sync/identity_internal.hpp"
#include "yolt/core/constants.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/platform/system.hpp"

namespace yolt::sync {
namespace {

// Beyond this the AEAD's counter would wrap within one message.
constexpr std::uint64_t kMessageLimit = (std::uint64_t{1} << 38) - 64;
constexpr std::size_t kNonceSize = 24;
constexpr std::size_t kTagSize = 16;
// The overhead is the ephemeral public key, the nonce and the tag: 32 + 24 + 16 = 72 bytes. These
// checks stop the build if the library's sizes and the box layout ever disagree.
static_assert(kSealOverhead == 32 + kNonceSize + kTagSize);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kNonceSize);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kTagSize);

void ensure_sodium() {
  // sodium_init is safe to call again and from several threads.
  if (sodium_init() < 0) std::abort();
}

// Ends the process when there is no randomness, so new_identity can't return predictable keys.
// Sealing reports the same failure to its caller instead.
void fill_or_die(std::span<std::uint8_t> out) {
  if (!platform::fill_random(out)) std::abort();
}

// Wiped on every way out of the scope.
struct Wiped {
  // Holds a view and not a copy, so the buffer must outlive the guard. Declaring the guard after
  // its buffer ensures this, as locals are destroyed in reverse order.
  explicit Wiped(std::span<std::uint8_t> bytes) : bytes(bytes) {}
  ~Wiped() { wipe(bytes); }
  // A copy would wipe the shared buffer when it went out of scope, possibly while the bytes were
  // still in use.
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  std::span<std::uint8_t> bytes;
};

// The device id is the Ed25519 public key of the seed, so the same seed gives the same id on every
// load. The expanded secret key contains the seed, which is why it is wiped.
DeviceId device_of_seed(const Key32& seed) {
  ensure_sodium();
  DeviceId device{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> expanded{};
  const Wiped wiped(expanded);
  crypto_sign_seed_keypair(device.data(), expanded.data(), seed.data());
  return device;
}

Key32 x25519_public(const Key32& secret) {
  ensure_sodium();
  Key32 pub{};
  crypto_scalarmult_base(pub.data(), secret.data());
  return pub;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// HKDF over the X25519 shared secret, salted with both public keys; none
// when the shared secret is all zeros (a low-order peer key).
std::optional<Key32> sealing_key(const Key32& secret, const Key32& peer, const Key32& ephemeral_public,
                                 const Key32& recipient_public) {
  Key32 shared{};
  const Wiped wiped_shared(shared);
  if (crypto_scalarmult(shared.data(), secret.data(), peer.data()) != 0 || sodium_is_zero(shared.data(), 32)) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 64> salt{};
  // Ephemeral key first, recipient key second. Sealing and opening both come through here, and
  // changing the order or the label would leave existing boxes impossible to open.
  std::memcpy(salt.data(), ephemeral_public.data(), 32);
  std::memcpy(salt.data() + 32, recipient_public.data(), 32);
  auto okm = detail::hkdf_sha256(salt, shared, bytes_of(kSealLabel), 32);
  Key32 key{};
  std::memcpy(key.data(), okm.data(), 32);
  // The vector would free its memory without clearing it, so the derived bytes are wiped by hand
  // once copied.
  wipe(okm);
  return key;
}

}  // namespace

// sodium_memzero is used because a plain memset just before a buffer dies may be optimized away.
void wipe(std::span<std::uint8_t> bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

Identity::~Identity() {
  wipe(signing_seed);
  wipe(sealing_secret);
}

namespace detail {

// Extracts a fixed-size key from the input, then expands it block by block, each block being an
// HMAC over the previous one, the info and a counter.
std::vector<std::uint8_t> hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                                      std::span<const std::uint8_t> info, std::size_t length) {
  ensure_sodium();
  constexpr std::size_t kHash = crypto_auth_hmacsha256_BYTES;
  std::array<std::uint8_t, kHash> prk{};
  const Wiped wiped_prk(prk);
  crypto_auth_hmacsha256_state state;
  // An absent salt is a string of zeros of the hash's length.
  const std::array<std::uint8_t, kHash> zeros{};
  const auto key = salt.empty() ? std::span<const std::uint8_t>(zeros) : salt;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, ikm.data(), ikm.size());
  crypto_auth_hmacsha256_final(&state, prk.data());

  std::vector<std::uint8_t> okm;
  // The counter is a single byte, so at most 255 blocks of 32 bytes, 8160 in all, can be made. A
  // longer request returns an empty vector, which callers with a variable length must check.
  if (length > 255 * kHash) return okm;
  okm.reserve(length);
  std::array<std::uint8_t, kHash> block{};
  const Wiped wiped_block(block);
  for (std::uint8_t counter = 1; okm.size() < length; ++counter) {
    crypto_auth_hmacsha256_init(&state, prk.data(), prk.size());
    // The first block has no predecessor to feed in.
    if (counter > 1) crypto_auth_hmacsha256_update(&state, block.data(), block.size());
    crypto_auth_hmacsha256_update(&state, info.data(), info.size());
    crypto_auth_hmacsha256_update(&state, &counter, 1);
    crypto_auth_hmacsha256_final(&state, block.data());
    // The last block is cut to fit: a length of 40 takes 32 bytes from the first block and 8 from
    // the second.
    const std::size_t take = std::min(kHash, length - okm.size());
    okm.insert(okm.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
  }
  sodium_memzero(&state, sizeof state);
  return okm;
}

// Names the reason for a failure, which seal_box reduces to an empty result. The associated data
// is authenticated but not stored in the box, so the opener must supply the same bytes.
std::expected<std::vector<std::uint8_t>, SealFailure> seal_box_checked(const Key32& recipient,
                                                                       std::span<const std::uint8_t> plaintext,
                                                                       std::span<const std::uint8_t> associated_data) {
  if (plaintext.size() >= kMessageLimit) return std::unexpected(SealFailure::too_long);
  ensure_sodium();
  Key32 ephemeral{};
  const Wiped wiped_ephemeral(ephemeral);
  std::array<std::uint8_t, kNonceSize> nonce{};
  if (!platform::fill_random(ephemeral) || !platform::fill_random(nonce)) {
    return std::unexpected(SealFailure::no_randomness);
  }
  const Key32 ephemeral_public = x25519_public(ephemeral);
  // The ephemeral secret with the recipient's public key gives the same shared secret as the
  // recipient's secret with the ephemeral public key. That is how the opener arrives at this key.
  auto key = sealing_key(ephemeral, recipient, ephemeral_public, recipient);
  if (!key) return std::unexpected(SealFailure::low_order_key);
  const Wiped wiped_key(*key);

  // Laid out as public key, nonce, ciphertext, tag. A 10-byte plaintext makes an 82-byte box, with
  // the ciphertext at offset 56 and the tag at 66.
  std::vector<std::uint8_t> box(kSealOverhead + plaintext.size());
  std::memcpy(box.data(), ephemeral_public.data(), 32);
  std::memcpy(box.data() + 32, nonce.data(), kNonceSize);
  std::uint8_t* const cipher = box.data() + 32 + kNonceSize;
  crypto_aead_xchacha20poly1305_ietf_encrypt_detached(cipher, cipher + plaintext.size(), nullptr, plaintext.data(),
                                                      plaintext.size(), associated_data.data(), associated_data.size(),
                                                      nullptr, nonce.data(), key->data());
  return box;
}

}  // namespace detail

// Only the size is checked. Any 32 bytes work as a seed or as an X25519 secret, so damage that
// keeps the length yields a different identity and not a failure.
std::optional<Identity> identity_from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kIdentityFileSize) return std::nullopt;
  Identity identity;
  std::memcpy(identity.signing_seed.data(), bytes.data(), 32);
  std::memcpy(identity.sealing_secret.data(), bytes.data() + 32, 32);
  identity.device = device_of_seed(identity.signing_seed);
  return identity;
}

Identity new_identity() {
  Identity identity;
  fill_or_die(identity.signing_seed);
  identity.device = device_of_seed(identity.signing_seed);
  fill_or_die(identity.sealing_secret);
  return identity;
}

// Must keep the same order as identity_from_bytes. The result holds both secrets, and wiping it is
// left to the caller.
std::array<std::uint8_t, kIdentityFileSize> identity_bytes(const Identity& identity) {
  std::array<std::uint8_t, kIdentityFileSize> bytes{};
  std::memcpy(bytes.data(), identity.signing_seed.data(), 32);
  std::memcpy(bytes.data() + 32, identity.sealing_secret.data(), 32);
  return bytes;
}

Key32 sealing_public_key(const Identity& identity) { return x25519_public(identity.sealing_secret); }

std::optional<std::vector<std::uint8_t>> seal_box(const Key32& recipient, std::span<const std::uint8_t> plaintext,
                                                  std::span<const std::uint8_t> associated_data) {
  auto box = detail::seal_box_checked(recipient, plaintext, associated_data);
  if (!box) return std::nullopt;
  return std::move(*box);
}

// own_public has to belong to own_secret. It goes into the salt, so a mismatched pair derives
// another key and the box fails to open.
std::optional<std::vector<std::uint8_t>> detail::open_sealed_box_as(const Key32& own_secret, const Key32& own_public,
                                                                    std::span<const std::uint8_t> box,
                                                                    std::span<const std::uint8_t> associated_data) {
  // The lower bound is tested first, because the unsigned subtraction would wrap for a short box.
  // The upper bound is the one used when sealing.
  if (box.size() < kSealOverhead || box.size() - kSealOverhead >= kMessageLimit) return std::nullopt;
  Key32 ephemeral_public{};
  std::memcpy(ephemeral_public.data(), box.data(), 32);
  const std::uint8_t* const nonce = box.data() + 32;
  const std::size_t length = box.size() - kSealOverhead;
  const std::uint8_t* const cipher = box.data() + 32 + kNonceSize;
  auto key = sealing_key(own_secret, ephemeral_public, ephemeral_public, own_public);
  if (!key) return std::nullopt;
  const Wiped wiped_key(*key);
  std::vector<std::uint8_t> plaintext(length);
  // Fails when the tag doesn't match, whether the key, nonce, ciphertext or associated data
  // differs. The caller can't tell which.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(plaintext.data(), nullptr, cipher, length, cipher + length,
                                                          associated_data.data(), associated_data.size(), nonce,
                                                          key->data()) != 0) {
    return std::nullopt;
  }
  return plaintext;
}

std::optional<std::vector<std::uint8_t>> open_sealed_box(const Key32& own_secret, std::span<const std::uint8_t> box,
                                                         std::span<const std::uint8_t> associated_data) {
  return detail::open_sealed_box_as(own_secret, x25519_public(own_secret), box, associated_data);
}

// Returns the stored identity, or creates one when the file is missing or has the wrong size.
std::expected<Identity, platform::SysError> load_identity(const platform::Path& data_home) {
  const platform::Path folder = data_home / "sync";
  if (auto made = create_folders(folder); !made) return std::unexpected(made.error());
  const platform::Path path = folder / "identity.key";
  auto bytes = platform::read_whole_file(path);
  if (bytes) {
    const Wiped wiped_bytes({reinterpret_cast<std::uint8_t*>(bytes->data()), bytes->size()});
    if (auto identity = identity_from_bytes(bytes_of(*bytes))) return std::move(*identity);
    // Not an identity at all: keep it for whoever wants to look, then start anew.
    if (auto kept = platform::replace_file(path, folder / "identity.key.bad"); !kept) {
      return std::unexpected(kept.error());
    }
  } else if (bytes.error().code != ENOENT) {
    // Only a missing file leads on to a new identity. Any other read error is returned, so a key
    // that exists but can't be read just now isn't replaced.
    return std::unexpected(bytes.error());
  }
  Identity identity = new_identity();
  auto file_bytes = identity_bytes(identity);
  const Wiped wiped_file(file_bytes);
  // The identity is returned only once it has been written. Otherwise the device could act under
  // an id that is gone at the next start.
  auto written =
      write_secret_file(path, std::string_view(reinterpret_cast<const char*>(file_bytes.data()), file_bytes.size()));
  if (!written) return std::unexpected(written.error());
  return identity;
}

}  // namespace yolt::sync
