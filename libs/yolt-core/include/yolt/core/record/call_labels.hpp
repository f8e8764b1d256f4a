#pragma once
// The texts a call's generated title and sources are made from: the memory
// index writes them into its rows and the call document shows them.

#include <string>

namespace yolt {

struct CallLabels {
  std::string untitled;     // a call with no notes, no event and no app
  std::string call_on;      // "%@" takes the app name
  std::string known_voice;  // the `why` of a voice recognised by its print
  friend bool operator==(const CallLabels&, const CallLabels&) = default;
};

// The English labels: "Untitled call", "Call on %@", "Known voice".
CallLabels default_call_labels();

}  // namespace yolt
