/*
 * Keeps the agents' permissions, one JSON document in the agents folder, and changes them by
 * reading the whole document, editing it in memory and writing it all back. Reading is all or
 * nothing: a single bad member makes the document unreadable, and loading then gives the default
 * one. Saving writes a temporary file beside the target, sets unreadable old bytes aside and only
 * then swaps the new file in. The setters for the switch, the pause and revoking share one load,
 * change and save helper, while the memory flag has its own path that can skip the write.
 */
#include "yolt/core/agents/grants.hpp"

#include <algorithm>
#include <set>

#include "yolt/core/agents/date.hpp"
#include "yolt/core/agents/json.hpp"
#include "library/kept_unreadable.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/platform/system.hpp"

namespace yolt::agents {

namespace {

using Kind = JsonValue::Kind;

// Reads an optional text or date into `out`; false when the member refuses.
template <class T>
bool take(FieldRead<T> read, std::optional<T>& out) {
  // A failed read and an absent value differ: absent passes and leaves `out` empty, failed makes
  // the caller refuse the whole grant or document.
  if (read.failed) return false;
  out = std::move(read.value);
  return true;
}

// Members it doesn't look up are ignored, and grant_tree writes only those it knows, so a new
// field must be added to both or the next save drops it.
std::optional<Grant> parse_grant(const JsonValue& item) {
  if (item.kind != Kind::object) return std::nullopt;
  const JsonValue* client = json_lookup(item, "client");
  if (!client || client->kind != Kind::object) return std::nullopt;
  Grant grant;
  const JsonValue* id = json_lookup(*client, "id");
  const JsonValue* name = json_lookup(*client, "name");
  if (!id || id->kind != Kind::string || !name || name->kind != Kind::string) return std::nullopt;
  grant.client.id = id->text;
  grant.client.name = name->text;
  if (!take(optional_text(json_lookup(*client, "signer")), grant.client.signer) ||
      !take(optional_text(json_lookup(*client, "team")), grant.client.team) ||
      !take(optional_text(json_lookup(*client, "identifier")), grant.client.identifier) ||
      !take(optional_text(json_lookup(*client, "path")), grant.client.path) ||
      !take(optional_text(json_lookup(item, "token_sha256")), grant.token_sha256))
    return std::nullopt;
  auto scopes = text_list(json_lookup(item, "scopes"));
  // No list of scopes refuses the grant; the optional members below may be absent.
  if (!scopes.value) return std::nullopt;
  grant.scopes = std::move(*scopes.value);
  if (!take(optional_date(json_lookup(item, "since")), grant.since) ||
      !take(optional_date(json_lookup(item, "expires")), grant.expires) ||
      !take(optional_date(json_lookup(item, "transcripts_until")), grant.transcripts_until) ||
      !take(optional_date(json_lookup(item, "paused_until")), grant.paused_until) ||
      !take(optional_date(json_lookup(item, "created")), grant.created))
    return std::nullopt;
  // Absent and null both leave `open_app` unset, which grant_tree then leaves out; any other kind
  // than a boolean refuses the grant.
  if (const JsonValue* open_app = json_lookup(item, "open_app"); open_app && open_app->kind != Kind::null) {
    if (open_app->kind != Kind::boolean) return std::nullopt;
    grant.open_app = open_app->flag;
  }
  return grant;
}

void put(std::vector<JsonMember>& members, std::string key, JsonValue value) {
  members.push_back({std::move(key), std::move(value)});
}
void put_text(std::vector<JsonMember>& members, std::string key, const std::optional<std::string>& text) {
  if (text) put(members, std::move(key), JsonValue::string(*text));
}
// format_iso_time drops fractions, so a date read back can be up to a second earlier than the one
// held in memory.
void put_date(std::vector<JsonMember>& members, std::string key, const std::optional<double>& date) {
  if (date) put(members, std::move(key), JsonValue::string(format_iso_time(*date)));
}

JsonValue grant_tree(const Grant& grant) {
  std::vector<JsonMember> client;
  put(client, "id", JsonValue::string(grant.client.id));
  put(client, "name", JsonValue::string(grant.client.name));
  put_text(client, "signer", grant.client.signer);
  put_text(client, "team", grant.client.team);
  put_text(client, "identifier", grant.client.identifier);
  put_text(client, "path", grant.client.path);
  std::vector<JsonMember> members;
  put(members, "client", JsonValue::object(std::move(client)));
  std::vector<JsonValue> scopes;
  for (const auto& s : grant.scopes) scopes.push_back(JsonValue::string(s));
  put(members, "scopes", JsonValue::array(std::move(scopes)));
  put_text(members, "token_sha256", grant.token_sha256);
  put_date(members, "since", grant.since);
  put_date(members, "expires", grant.expires);
  put_date(members, "transcripts_until", grant.transcripts_until);
  if (grant.open_app) put(members, "open_app", JsonValue::boolean(*grant.open_app));
  put_date(members, "paused_until", grant.paused_until);
  put_date(members, "created", grant.created);
  return JsonValue::object(std::move(members));
}

// The same parser that load_grants uses, so the files set aside on saving are the ones that
// loading replaced with the default.
bool reads_as_grants(std::string_view bytes) { return parse_grants(bytes).has_value(); }

// A change starts from what readers see: a file that can't be read is the
// default document, and `save_grants` keeps that file's bytes beside.
template <class Change>
std::expected<AgentGrants, AgentsError> change_grants(const Path& home, const Clock& clock, Change change) {
  // The save runs even when `change` altered nothing, and the caller gets the changed grants only
  // if it succeeded.
  AgentGrants grants = load_grants(home);
  change(grants);
  if (auto saved = save_grants(home, grants, clock); !saved) return std::unexpected(saved.error());
  return grants;
}

}  // namespace

std::string AgentsError::display() const { return sys.display(); }

Path agents_folder(const Path& home) { return home / "agents"; }
Path grants_path(const Path& home) { return agents_folder(home) / "grants.json"; }

std::optional<AgentGrants> parse_grants(std::string_view bytes) {
  const auto doc = parse_agent_json(bytes);
  if (!doc || doc->kind != Kind::object) return std::nullopt;
  AgentGrants grants;
  const JsonValue* version = json_lookup(*doc, "version");
  if (!version) return std::nullopt;
  // The version must read as an integer but is not compared with anything here; write_grants puts
  // the same number back.
  const auto number = json_integer(*version);
  if (!number) return std::nullopt;
  grants.version = *number;
  const JsonValue* on = json_lookup(*doc, "on");
  const JsonValue* memory = json_lookup(*doc, "memory");
  if (!on || on->kind != Kind::boolean || !memory || memory->kind != Kind::boolean) return std::nullopt;
  grants.on = on->flag;
  grants.memory = memory->flag;
  if (!take(optional_date(json_lookup(*doc, "paused_until")), grants.paused_until)) return std::nullopt;
  const JsonValue* list = json_lookup(*doc, "grants");
  if (!list || list->kind != Kind::array) return std::nullopt;
  for (const auto& item : list->items) {
    auto grant = parse_grant(item);
    if (!grant) return std::nullopt;
    grants.grants.push_back(std::move(*grant));
  }
  // Absent or null stays unset and is not written again, whereas an empty array is kept as an
  // empty list and written as one.
  if (const JsonValue* denied = json_lookup(*doc, "denied"); denied && denied->kind != Kind::null) {
    if (denied->kind != Kind::array) return std::nullopt;
    std::vector<DeniedClient> clients;
    for (const auto& item : denied->items) {
      if (item.kind != Kind::object) return std::nullopt;
      DeniedClient client;
      if (!take(optional_text(json_lookup(item, "team")), client.team) ||
          !take(optional_text(json_lookup(item, "identifier")), client.identifier))
        return std::nullopt;
      clients.push_back(std::move(client));
    }
    grants.denied = std::move(clients);
  }
  return grants;
}

std::string write_grants(const AgentGrants& grants) {
  std::vector<JsonMember> members;
  if (grants.denied) {
    std::vector<JsonValue> denied;
    for (const auto& client : *grants.denied) {
      std::vector<JsonMember> fields;
      put_text(fields, "identifier", client.identifier);
      put_text(fields, "team", client.team);
      denied.push_back(JsonValue::object(std::move(fields)));
    }
    put(members, "denied", JsonValue::array(std::move(denied)));
  }
  std::vector<JsonValue> list;
  for (const auto& grant : grants.grants) list.push_back(grant_tree(grant));
  put(members, "grants", JsonValue::array(std::move(list)));
  put(members, "memory", JsonValue::boolean(grants.memory));
  put(members, "on", JsonValue::boolean(grants.on));
  put_date(members, "paused_until", grants.paused_until);
  put(members, "version", JsonValue::number(std::to_string(grants.version)));
  return write_json_sorted(JsonValue::object(std::move(members)), true);
}

AgentGrants load_grants(const Path& home, const platform::FileSystem& files) {
  auto bytes = platform::read_whole_file(files, grants_path(home));
  // A file that can't be read and one that doesn't parse give the same default document; callers
  // can't tell them apart from the result.
  if (!bytes) return {};
  return parse_grants(*bytes).value_or(AgentGrants{});
}

std::expected<void, AgentsError> save_grants(const Path& home, const AgentGrants& grants, const Clock& clock,
                                             const platform::FileSystem& files) {
  const auto io = [](platform::SysError e) { return std::unexpected(AgentsError{std::move(e)}); };
  const Path folder = agents_folder(home);
  if (auto made = create_folders(folder); !made) return io(made.error());
  const Path target = folder / "grants.json";
  const std::string text = write_grants(grants);
  std::array<std::uint8_t, 16> random{};
  if (!platform::fill_random(random)) std::abort();  // nothing is safe without the random source
  // The temporary file sits in the target's own folder so that the swap is a rename within one
  // file system, and its random name keeps two saves from sharing it.
  const Path temp = folder / (".grants-" + uuid_v4_text(random) + ".json");
  auto file = files.open_for_writing(temp, platform::OpenFor::new_file);
  if (!file) return io(file.error());
  // Each step runs only if the one before succeeded. The bytes are flushed before the swap, so the
  // real name doesn't come to stand for contents still on their way to the disk.
  auto written = (*file)->write_all(text);
  if (written) written = (*file)->flush();
  if (written) written = (*file)->close();
  if (!written) {
    (void)(*file)->close();
    (void)files.remove_file(temp);
    return io(written.error());
  }
  // One bad grant refuses the whole file; its bytes are kept beside so that
  // replacing it loses none of the others.
  if (auto kept =
          detail::keep_unreadable(home, "agents/grants.json", reads_as_grants, "grants kept unreadable", clock, files);
      !kept) {
    (void)files.remove_file(temp);
    // Failing to keep the old bytes ends the save before the swap, so the old file stays in place.
    return io(kept.error());
  }
  if (auto renamed = files.replace_file(temp, target); !renamed) {
    (void)files.remove_file(temp);
    return io(renamed.error());
  }
  // The folder is flushed so that the rename itself lasts through a crash. An error here is still
  // reported, though the new file is already in place.
  if (auto flushed = files.flush_folder(folder); !flushed) return io(flushed.error());
  return {};
}

std::expected<AgentGrants, AgentsError> set_agents_on(const Path& home, bool on, const Clock& clock) {
  // Switching agents on or off also refreshes the memory flag from the preferences, where an unset
  // preference counts as on.
  const bool memory = load_prefs(home).memory.value_or(true);
  return change_grants(home, clock, [&](AgentGrants& g) {
    g.on = on;
    g.memory = memory;
  });
}

std::expected<AgentGrants, AgentsError> set_agents_pause(const Path& home, std::optional<double> until,
                                                         const Clock& clock) {
  // An empty `until` clears the pause, since put_date then leaves the member out.
  return change_grants(home, clock, [&](AgentGrants& g) { g.paused_until = until; });
}

std::expected<void, AgentsError> sync_agents_memory_flag(const Path& home, bool memory, const Clock& clock) {
  // Without a grants file there is nothing to bring into line, and none is created just to hold
  // the flag.
  if (!platform::path_exists(grants_path(home))) return {};
  AgentGrants grants = load_grants(home);
  // An equal flag avoids rewriting the file.
  if (grants.memory == memory) return {};
  grants.memory = memory;
  return save_grants(home, grants, clock);
}

std::expected<AgentGrants, AgentsError> revoke_grant(const Path& home, std::string_view id, const Clock& clock) {
  // An id that matches no grant is not an error: the document is saved and returned as it was
  // loaded.
  return change_grants(home, clock, [&](AgentGrants& g) { remove_grants_with_id(g, id); });
}

void remove_grants_with_id(AgentGrants& grants, std::string_view id) {
  // Compares client ids by their normalised text and removes each match, so several grants of one
  // client go together.
  std::erase_if(grants.grants, [&](const Grant& g) { return same_text_normalized(g.client.id, id); });
}

// Gives 0 for exactly the notes scopes, 1 for exactly notes and quotes, and 2 for any other set.
// Comparing sets of normalised texts makes order and repeats irrelevant, but one scope more or
// fewer than a preset gives 2.
int scope_preset_of(const std::vector<std::string>& scopes) {
  const auto normal_set = [](const auto& texts) {
    std::set<std::string> set;
    for (const auto& t : texts) set.insert(normalize_unicode(t).into_string());
    return set;
  };
  const auto given = normal_set(scopes);
  if (given == normal_set(kScopesNotes)) return 0;
  if (given == normal_set(kScopesNotesAndQuotes)) return 1;
  return 2;
}

std::string uuid_v4_text(std::span<const std::uint8_t, 16> bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::array<std::uint8_t, 16> b{};
  std::copy(bytes.begin(), bytes.end(), b.begin());
  // The high four bits of byte 6 become the version, 4, and the top two bits of byte 8 the
  // variant, binary 10: 0xFF turns into 0x4F and 0xBF. The other 122 bits stay as given.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits; sixteen zero
    // bytes read 00000000-0000-4000-8000-000000000000.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0xF];
  }
  return out;
}

}  // namespace yolt::agents
