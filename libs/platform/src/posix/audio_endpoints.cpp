/*
 * Lists the capture devices ALSA knows and names the default one, both as "hw:CARD=...,DEV=..."
 * ids. The default comes from two settings in ALSA's configuration, a card and a device number,
 * with the card then turned into its id; the list comes from walking the cards and the PCM devices
 * on each. Both paths build ids with the same helper, so a default can be compared with the listed
 * ids. Raw ALSA objects go into a unique_ptr right after they are obtained, so early returns
 * release them.
 */
#include "yolt/platform/audio_endpoints.hpp"

#include <alsa/asoundlib.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "yolt/platform/utf8.hpp"

namespace yolt::platform {
namespace {

// ALSA reports every failure on stderr; a card without capture is no news.
// The handler is process-wide; the sound output installs the same silence.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// Constructed before the ALSA calls of a query, so the handler is in place by then; call_once
// keeps it to one setting when threads query at the same time.
class QuietAlsa {
 public:
  QuietAlsa() {
    static std::once_flag once;
    std::call_once(once, [] { ::snd_lib_error_set_handler(quiet_alsa); });
  }
};

struct CtlCloser {
  void operator()(snd_ctl_t* ctl) const { ::snd_ctl_close(ctl); }
};
struct CardInfoFree {
  void operator()(snd_ctl_card_info_t* info) const { ::snd_ctl_card_info_free(info); }
};
struct PcmInfoFree {
  void operator()(snd_pcm_info_t* info) const { ::snd_pcm_info_free(info); }
};
// Gives back the reference snd_config_update_ref took; the nodes found in the tree may be read
// only while it is held.
struct ConfigUnref {
  void operator()(snd_config_t* top) const { ::snd_config_unref(top); }
};

// Card id "PCH" and device 0 give "hw:CARD=PCH,DEV=0". The id is used because a card's index can
// change with the order in which cards are found.
std::string card_device_id(std::string_view card_id, int device) {
  return fmt::format("hw:CARD={},DEV={}", card_id, device);
}

// An integer setting of ALSA's configuration, or a card named by its id.
std::optional<long> config_number(snd_config_t* top, const char* key, bool card) {
  snd_config_t* node = nullptr;
  if (::snd_config_search(top, key, &node) < 0) return std::nullopt;
  switch (::snd_config_get_type(node)) {
    case SND_CONFIG_TYPE_INTEGER: {
      long value = 0;
      if (::snd_config_get_integer(node, &value) < 0) return std::nullopt;
      return value;
    }
    case SND_CONFIG_TYPE_STRING: {
      const char* text = nullptr;
      if (::snd_config_get_string(node, &text) < 0 || text == nullptr) return std::nullopt;
      // A card may be set by name, which snd_card_get_index turns into its index. The device
      // setting is read with `card` false, so text there gives no value.
      if (card) {
        const int index = ::snd_card_get_index(text);
        if (index < 0) return std::nullopt;
        return index;
      }
      return std::nullopt;
    }
    default: return std::nullopt;  // a function or compound: not ours to evaluate
  }
}

class AlsaEndpoints final : public AudioEndpoints {
 public:
  std::optional<std::string> default_capture_id() const override {
    QuietAlsa quiet;
    snd_config_t* raw = nullptr;
    if (::snd_config_update_ref(&raw) < 0 || raw == nullptr) return std::nullopt;
    std::unique_ptr<snd_config_t, ConfigUnref> top(raw);
    const auto card = config_number(top.get(), "defaults.pcm.card", true);
    const auto device = config_number(top.get(), "defaults.pcm.device", false);
    if (!card || !device || *card < 0 || *device < 0) return std::nullopt;

    auto id = card_id(static_cast<int>(*card));
    if (!id) return std::nullopt;
    return card_device_id(*id, static_cast<int>(*device));
  }

  std::vector<AudioEndpoint> active_capture_endpoints() const override {
    QuietAlsa quiet;
    std::vector<AudioEndpoint> out;
    snd_pcm_info_t* raw_pcm = nullptr;
    if (::snd_pcm_info_malloc(&raw_pcm) < 0) return out;
    std::unique_ptr<snd_pcm_info_t, PcmInfoFree> pcm_info(raw_pcm);

    // -1 asks for the first card, and snd_card_next sets -1 again after the last one, which ends
    // the loop. The device loop below works the same way.
    int card = -1;
    while (::snd_card_next(&card) == 0 && card >= 0) {
      auto ctl = open_card(card);
      if (!ctl) continue;
      std::optional<std::string> card_id_text;
      std::string card_name;
      if (auto info = card_info(ctl.get())) {
        card_id_text = lossy_utf8(::snd_ctl_card_info_get_id(info.get()));
        card_name = lossy_utf8(::snd_ctl_card_info_get_name(info.get()));
      }
      int device = -1;
      while (::snd_ctl_pcm_next_device(ctl.get(), &device) == 0 && device >= 0) {
        ::snd_pcm_info_set_device(pcm_info.get(), static_cast<unsigned>(device));
        ::snd_pcm_info_set_subdevice(pcm_info.get(), 0);
        ::snd_pcm_info_set_stream(pcm_info.get(), SND_PCM_STREAM_CAPTURE);
        if (::snd_ctl_pcm_info(ctl.get(), pcm_info.get()) < 0) continue;  // playback only
        AudioEndpoint endpoint;
        // When the card's info could not be read, the capture device is still listed, with the id
        // and name of a default AudioEndpoint.
        if (card_id_text) endpoint.id = card_device_id(*card_id_text, device);
        if (card_id_text) {
          const std::string device_name = lossy_utf8(::snd_pcm_info_get_name(pcm_info.get()));
          endpoint.name = device_name.empty() ? card_name : fmt::format("{}: {}", card_name, device_name);
        }
        out.push_back(std::move(endpoint));
      }
    }
    return out;
  }

 private:
  using Ctl = std::unique_ptr<snd_ctl_t, CtlCloser>;
  using CardInfo = std::unique_ptr<snd_ctl_card_info_t, CardInfoFree>;

  static Ctl open_card(int card) {
    snd_ctl_t* raw = nullptr;
    if (::snd_ctl_open(&raw, fmt::format("hw:{}", card).c_str(), 0) < 0) return nullptr;
    return Ctl(raw);
  }

  static CardInfo card_info(snd_ctl_t* ctl) {
    snd_ctl_card_info_t* raw = nullptr;
    if (::snd_ctl_card_info_malloc(&raw) < 0) return nullptr;
    CardInfo info(raw);
    if (::snd_ctl_card_info(ctl, info.get()) < 0) return nullptr;
    return info;
  }

  static std::optional<std::string> card_id(int card) {
    auto ctl = open_card(card);
    if (!ctl) return std::nullopt;
    auto info = card_info(ctl.get());
    if (!info) return std::nullopt;
    return lossy_utf8(::snd_ctl_card_info_get_id(info.get()));
  }
};

}  // namespace

const AudioEndpoints& system_audio_endpoints() {
  static const AlsaEndpoints endpoints;
  return endpoints;
}

}  // namespace yolt::platform
