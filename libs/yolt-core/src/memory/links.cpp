#include "yolt/core/memory/links.hpp"

#include "yolt/core/date_json.hpp"
#include "yolt/core/value_tree.hpp"

namespace yolt {

std::string_view link_kind_text(LinkKind kind) {
  switch (kind) {
    case LinkKind::telegram: return "telegram";
    case LinkKind::whatsapp: return "whatsapp";
    case LinkKind::email: return "email";
    case LinkKind::web: break;
  }
  return "web";
}

LinkKind link_kind_from_text(std::string_view text) {
  if (text == "telegram") return LinkKind::telegram;
  if (text == "whatsapp") return LinkKind::whatsapp;
  if (text == "email") return LinkKind::email;
  return LinkKind::web;
}

json::Result<LinkKind> read_link_kind(const json::Value& value) {
  auto reader = json::value_reader(value);
  auto text = json::read_string(*reader);
  if (!text) return std::unexpected(std::move(text.error()));
  return link_kind_from_text(*text);
}

json::Value link_to_value(const Link& link) {
  json::Value object = json::Value::object();
  put_text(object, "kind", link_kind_text(link.kind));
  put_text(object, "url", link.url);
  put_text(object, "handle", link.handle);
  if (link.call) put_text(object, "call", *link.call);
  if (link.seen) object["seen"] = date_to_value(*link.seen);
  return object;
}

}  // namespace yolt
