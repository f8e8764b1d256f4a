/*
 * Checks that a crash event is cut down to an allowlist before it is sent. Cases are pairs of JSON
 * text, before and after; expect_cases runs them through scrub_crash_event, and the frame test
 * calls scrub_frame directly. A field that fails its rule is left out or replaced by a general
 * word, and a container left with nothing in it goes too. The whole event is refused just for a
 * wrong kind of event or for something that is not an object.
 */
#include <gtest/gtest.h>

#include <string>

#include "yolt/core/telemetry/scrub.hpp"

namespace yolt::telemetry {
namespace {

json::Value parse(std::string_view text) {
  auto value = json::parse_value(text);
  // A typing mistake in a case is reported with its text and the run goes on with a null value. A
  // fatal assertion could not be used here, since it needs a function that returns nothing.
  if (!value) ADD_FAILURE() << value.error().message << " in " << text;
  return value.value_or(json::Value());
}

struct Case {
  const char* in;
  const char* out;  // nullptr: the event is dropped
};

// Both sides are compared as parsed JSON, so spacing in the expected text does not matter. If an
// event is dropped that should have been kept, the assertion leaves this helper and the cases
// after it are not run.
void expect_cases(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    const auto got = scrub_crash_event(parse(c.in));
    if (c.out == nullptr) {
      EXPECT_FALSE(got) << c.in;
    } else {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, parse(c.out)) << c.in << "\n got " << got->dump();
    }
  }
}

// A native crash as the crash service documents its events, with every
// kind of field the program must not send.
constexpr const char* full_event = R"({
  "event_id": "fc6d8c0c43fc4630ad850ee518f1b9d0",
  "timestamp": 1743422400.25,
  "platform": "native",
  "level": "fatal",
  "logger": "yolt.window",
  "server_name": "ANNS-LAPTOP",
  "release": "app.yolt.desktop@0.2.5+44",
  "dist": "44",
  "environment": "beta",
  "message": {"formatted": "opening C:\\Users\\ann\\Meetings\\x"},
  "user": {"id": "ann", "ip_address": "{{auto}}"},
  "request": {"url": "https://example.org/?token=1"},
  "breadcrumbs": {"values": [{"message": "opened call with Bob"}]},
  "extra": {"path": "C:\\Users\\ann"},
  "modules": {"yolt_core": "0.2.5"},
  "fingerprint": ["{{ default }}"],
  "sdk": {"name": "sentry.yolt", "version": "0.1.0", "packages": [{"name": "x"}]},
  "tags": {"channel": "beta", "code": "disk", "user": "ann"},
  "contexts": {
    "os": {"name": "Windows", "version": "10.0.22631", "build": "22631", "kernel_version": "x"},
    "device": {"family": "Windows", "model": "Surface Laptop 5", "arch": "x86_64", "memory_size": 1},
    "app": {"app_version": " 0.2.5 ", "app_build": "44", "app_name": "Yolt"},
    "culture": {"timezone": "Europe/Rome"},
    "gpu": {"name": "x"}
  },
  "exception": {"values": [{
    "type": "EXCEPTION_ACCESS_VIOLATION_READ",
    "value": "reading C:\\Users\\ann\\secret.txt",
    "module": "yolt_core",
    "thread_id": 7,
    "mechanism": {"type": "minidump", "handled": false, "synthetic": true, "description": "x",
                  "help_link": "https://x", "data": {"a": 1},
                  "meta": {"signal": {"number": 11, "code": 0, "name": "SIGSEGV", "code_name": "SEGV_MAPERR"},
                           "errno": {"number": 2},
                           "mach_exception": {"exception": 1, "code": 2, "subcode": 3, "name": "EXC_BAD_ACCESS"}}},
    "stacktrace": {"registers": {"rip": "0x1"}, "frames": [
      {"in_app": false, "function": "RtlUserThreadStart", "package": "C:\\Windows\\System32\\ntdll.dll",
       "instruction_addr": "0x7ffb1c2d", "filename": "x.c", "lineno": 1, "vars": {"a": "b"}},
      {"in_app": true, "function": "yolt::open_call", "module": "yolt_core",
       "filename": "C:\\Users\\dev\\yolt\\src\\open_call.cpp", "abs_path": "/home/dev/yolt/open_call.cpp",
       "lineno": 42, "colno": 7, "platform": "native", "context_line": "secret();",
       "pre_context": ["a"], "symbol_addr": "0xABC", "image_addr": "0x7ff600000000"}
    ]}
  }]},
  "threads": {"values": [{"id": 7, "name": "ui", "crashed": true, "current": true, "main": true,
                          "state": "Runnable", "stacktrace": {"frames": [{"in_app": true, "lineno": 3}]}}]},
  "debug_meta": {"sdk_info": {"x": 1}, "images": [
    {"type": "pe", "code_file": "C:\\Program Files\\Yolt\\yolt.exe", "debug_file": "yolt.pdb",
     "debug_id": "3249d99d-0c40-4931-8610-f4e4fb0b6936-1", "code_id": "5AB380779000",
     "image_addr": "0x7ff600000000", "image_size": 4096, "arch": "x86_64", "candidates": []}
  ]}
})";

// What is left of the event above. Free text is gone, the exception's value repeats its type, and
// paths end as file names. The OS version is cut from 10.0.22631 to 10.0. The first frame is not
// in the app, so it loses its function, file and line, while the second keeps them. The laptop
// model, the errno entry and the user tag have no place on the list, and emptied parts leave no
// trace.
constexpr const char* full_event_scrubbed = R"({
  "event_id": "fc6d8c0c43fc4630ad850ee518f1b9d0",
  "timestamp": 1743422400.25,
  "platform": "native",
  "level": "fatal",
  "release": "app.yolt.desktop@0.2.5+44",
  "dist": "44",
  "environment": "beta",
  "sdk": {"name": "sentry.yolt", "version": "0.1.0"},
  "tags": {"channel": "beta", "code": "disk"},
  "contexts": {
    "os": {"name": "Windows", "version": "10.0"},
    "device": {"family": "Windows", "arch": "x86_64"},
    "app": {"app_version": "0.2.5", "app_build": "44"}
  },
  "exception": {"values": [{
    "type": "Error", "value": "Error", "thread_id": 7,
    "mechanism": {"type": "minidump", "handled": false, "synthetic": true,
                  "meta": {"signal": {"number": 11, "code": 0, "name": "SIGSEGV", "code_name": "SEGV_MAPERR"},
                           "mach_exception": {"exception": 1, "code": 2, "subcode": 3, "name": "EXC_BAD_ACCESS"}}},
    "stacktrace": {"frames": [
      {"in_app": false, "package": "ntdll.dll", "instruction_addr": "0x7ffb1c2d"},
      {"in_app": true, "function": "yolt::open_call", "module": "yolt_core", "filename": "open_call.cpp",
       "abs_path": "open_call.cpp", "lineno": 42, "colno": 7, "platform": "native",
       "symbol_addr": "0xABC", "image_addr": "0x7ff600000000"}
    ]}
  }]},
  "threads": {"values": [{"id": 7, "crashed": true, "current": true, "main": true,
                          "stacktrace": {"frames": [{"in_app": true, "lineno": 3}]}}]},
  "debug_meta": {"images": [
    {"type": "pe", "code_file": "yolt.exe", "debug_file": "yolt.pdb", "code_id": "5AB380779000",
     "debug_id": "3249d99d-0c40-4931-8610-f4e4fb0b6936-1",
     "image_addr": "0x7ff600000000", "image_size": 4096, "arch": "x86_64"}
  ]}
})";

TEST(TelemetryScrub, DocumentedEventKeepsOnlyTheAllowlist) { expect_cases({{full_event, full_event_scrubbed}}); }

// Tells refusing an event from cleaning it. A type that names another kind of event refuses it, a
// type that is not text is ignored, and "event" passes but is not itself sent. An empty object is
// a valid event, while a list or a string is not.
TEST(TelemetryScrub, WholeEvent) {
  expect_cases({
      {R"({"type":"transaction","level":"error"})", nullptr},
      {R"({"type":7,"level":"error"})", R"({"level":"error"})"},
      {R"({"type":"event","level":"error"})", R"({"level":"error"})"},
      {"{}", "{}"},
      {"[]", nullptr},
      {R"("event")", nullptr},
  });
}

// A bad value costs its own field and not the event. An event id is 32 hex digits in either case,
// without hyphens. A timestamp may be a number or text, and text needs the capital T and Z, though
// empty text passes. Level and environment must match exactly, so "Fatal" and "dev" are dropped.
TEST(TelemetryScrub, TopLevelFields) {
  // A release is a lower case name, an at sign and three numbers, with an optional part after a
  // plus. A fourth number, a number as long as 33333, a hyphen suffix or a space makes it invalid.
  // The parts of sdk are judged one by one: a bad name can go while a good version stays.
  expect_cases({
      {R"({"event_id":"FC6D8C0C43FC4630AD850EE518F1B9D0"})", R"({"event_id":"FC6D8C0C43FC4630AD850EE518F1B9D0"})"},
      {R"({"event_id":"fc6d8c0c-43fc-4630-ad85-0ee518f1b9d0"})", "{}"},
      {R"({"timestamp":-5})", R"({"timestamp":-5})"},
      {R"({"timestamp":"2025-03-31T12:00:00.5+01:00"})", R"({"timestamp":"2025-03-31T12:00:00.5+01:00"})"},
      {R"({"timestamp":""})", R"({"timestamp":""})"},
      {R"({"timestamp":"2025-03-31 12:00:00Z"})", "{}"},
      {R"({"timestamp":"2025-03-31T12:00:00z"})", "{}"},
      {R"({"timestamp":"11111111111111111111111111111111111111111"})", "{}"},
      {R"({"platform":"node","level":"Fatal","environment":"dev"})", R"({"platform":"node"})"},
      {R"({"release":"app.yolt@1.2.3-beta"})", "{}"},
      {R"({"release":"App.yolt@1.2.3"})", "{}"},
      {R"({"release":"app.yolt-1.2.3"})", "{}"},
      {R"({"release":"app.yolt@1.2.3.4"})", "{}"},
      {R"({"release":"app.yolt@1.2.33333"})", "{}"},
      {R"({"release":"@1.2.3"})", "{}"},
      {R"({"release":"app.yolt@1.2.3+build.7_x-y"})", R"({"release":"app.yolt@1.2.3+build.7_x-y"})"},
      {R"({"release":"app.yolt@1.2.3+a b"})", "{}"},
      {R"({"dist":"1.2"})", R"({"dist":"1.2"})"},
      {R"({"dist":"1a"})", "{}"},
      {R"({"sdk":{"name":"sentry.yolt","version":"v1"}})", R"({"sdk":{"name":"sentry.yolt"}})"},
      {R"({"sdk":{"name":"other.sdk","version":"v1"}})", "{}"},
      {R"({"sdk":{"name":"sentry.a/b","version":"1.0"}})", R"({"sdk":{"version":"1.0"}})"},
  });
}

TEST(TelemetryScrub, ContextsAndTags) {
  // A false simulator flag is a value and stays, while the text "no" is not a flag and goes. A
  // code tag is a lower case word, optionally with a hash and a whole number that may be negative:
  // -404 passes, 13 digits do not. An app build of 11 digits is likewise refused.
  expect_cases({
      {R"({"contexts":{"os":{"name":"Windows","version":"11"}}})",
       R"({"contexts":{"os":{"name":"Windows","version":"11.0"}}})"},
      {R"({"contexts":{"os":{"version":"010.002.3.4"}}})", R"({"contexts":{"os":{"version":"10.2"}}})"},
      {R"({"contexts":{"os":{"name":"windows","version":"123456.1"}}})", "{}"},
      {R"({"contexts":{"os":{"version":"10.a"}}})", "{}"},
      {R"({"contexts":{"device":{"model":"iPad13,1"}}})", R"({"contexts":{"device":{"model":"iPad"}}})"},
      {R"({"contexts":{"device":{"model":"iPhone15,2"}}})", R"({"contexts":{"device":{"model":"iPhone"}}})"},
      {R"({"contexts":{"device":{"model":"MacBookPro18,1","simulator":false}}})",
       R"({"contexts":{"device":{"model":"Mac","simulator":false}}})"},
      {R"({"contexts":{"device":{"model":"ThinkPad","family":"PC","arch":"ia64","simulator":"no"}}})", "{}"},
      {R"({"contexts":{"app":{"app_version":" 1.2.3\n","app_build":"12345678901"}}})",
       R"({"contexts":{"app":{"app_version":"1.2.3"}}})"},
      {R"({"contexts":{"app":{"app_build":"12a"}}})", "{}"},
      {R"({"contexts":{"culture":{"locale":"it"}}})", "{}"},
      {R"({"contexts":"os"})", "{}"},
      {R"({"tags":{"channel":"beta","code":"Disk","os":"x"}})", R"({"tags":{"channel":"beta"}})"},
      {R"({"tags":{"code":"net.http_fail#-404"}})", R"({"tags":{"code":"net.http_fail#-404"}})"},
      {R"({"tags":{"code":"net#1234567890123"}})", "{}"},
      {R"({"tags":{"code":"net#12a"}})", "{}"},
      {R"({"tags":{"code":"too-long"}})", R"({"tags":{"code":"too-long"}})"},
      {R"({"tags":{"code":"a b#1"}})", "{}"},
  });
}

TEST(TelemetryScrub, Exceptions) {
  // Takes the type as JSON text, quotes included, so that a number can be tried as well. The value
  // is set to "secret" in each event, to show that it does not come through.
  const auto type_of = [](const char* type_json) {
    auto event = parse(std::string(R"({"exception":{"values":[{"type":)") + type_json + R"(,"value":"secret"}]}})");
    return (*scrub_crash_event(event))["exception"]["values"][0];
  };
  // A type is kept if it has a known shape: a signal name, an EXC_ name, the exact word panic, or
  // a name ending in Error, Exception, Panic or Rejection. Case and position matter, so
  // runtime_error and ValueErrorX both turn into plain Error, and so does a name with a space.
  const std::pair<const char*, const char*> types[] = {
      {R"("std::runtime_error")", "Error"},
      {R"("ValueErrorX")", "Error"},
      {R"("SIGSEGV")", "SIGSEGV"},
      {R"("EXC_BAD_ACCESS")", "EXC_BAD_ACCESS"},
      {R"("panic")", "panic"},
      {R"("PANIC")", "Error"},
      {R"("core::Panic")", "core::Panic"},
      {R"("IOException")", "IOException"},
      {R"("UnhandledRejection")", "UnhandledRejection"},
      {R"("Bad Error")", "Error"},
      {R"("")", "Error"},
      {"7", "Error"},
  };
  for (const auto& [in, want] : types) {
    const auto got = type_of(in);
    // The kept type also replaces the value, since messages can hold paths and names.
    EXPECT_EQ(got, (json::Value{{"type", want}, {"value", want}})) << in;
  }
  // 156 letters and the five of "Error" make 161, one too many. Without the first letter it is
  // 160, which is kept in full.
  const std::string long_type = std::string(156, 'A') + "Error";
  EXPECT_EQ(type_of(("\"" + long_type + "\"").c_str())["type"], "Error");
  EXPECT_EQ(type_of(("\"" + long_type.substr(1) + "\"").c_str())["type"], long_type.substr(1));

  // An entry that is not an object still counts as an exception and becomes a plain Error, so the
  // number of exceptions is not hidden. An empty list, or a list in place of the object around it,
  // leaves nothing. Inside a mechanism the fields are judged apart: an empty code name passes
  // while "sigsegv" and "EXC_BAD1" do not. A stack trace without frames is removed.
  expect_cases({
      {R"({"exception":{"values":["boom"]}})", R"({"exception":{"values":[{"type":"Error","value":"Error"}]}})"},
      {R"({"exception":{"values":[]}})", "{}"},
      {R"({"exception":[{"type":"SIGSEGV"}]})", "{}"},
      {R"({"exception":{"values":[{"thread_id":"7","mechanism":{"handled":true}}]}})",
       R"({"exception":{"values":[{"type":"Error","value":"Error","mechanism":{"handled":true}}]}})"},
      {R"({"exception":{"values":[{"mechanism":{"type":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","synthetic":false}}]}})",
       R"({"exception":{"values":[{"type":"Error","value":"Error","mechanism":{"synthetic":false}}]}})"},
      {R"({"exception":{"values":[{"mechanism":{"type":"a b","meta":{"signal":{"name":"SIG_SEGV"}}}}]}})",
       R"({"exception":{"values":[{"type":"Error","value":"Error"}]}})"},
      {R"({"exception":{"values":[{"mechanism":{"meta":{"signal":{"name":"sigsegv","code_name":""},"mach_exception":{"name":"EXC_BAD1"}}}}]}})",
       R"({"exception":{"values":[{"type":"Error","value":"Error","mechanism":{"meta":{"signal":{"code_name":""}}}}]}})"},
      {R"({"exception":{"values":[{"stacktrace":{"frames":[]}}]}})",
       R"({"exception":{"values":[{"type":"Error","value":"Error"}]}})"},
      {R"({"exception":{"values":[{"stacktrace":{"frames":{}}}]}})",
       R"({"exception":{"values":[{"type":"Error","value":"Error"}]}})"},
  });
}

// A thread id may be a number, even 1.5, or text made of digits, which may be empty but not 21
// digits long. A sign or a space makes it invalid. Flags must be true or false, so "yes" and 1 are
// dropped. A thread with nothing left is removed from the list, and the list goes with its last
// thread.
TEST(TelemetryScrub, Threads) {
  expect_cases({
      {R"({"threads":{"values":[{"id":"123"},{"id":""},{"id":"-1"},{"id":" 1"},{"name":"ui"},7]}})",
       R"({"threads":{"values":[{"id":"123"},{"id":""}]}})"},
      {R"({"threads":{"values":[{"id":"123456789012345678901"}]}})", "{}"},
      {R"({"threads":{"values":[{"crashed":"yes","main":1}]}})", "{}"},
      {R"({"threads":{"values":[{"id":1.5,"current":false}]}})",
       R"({"threads":{"values":[{"id":1.5,"current":false}]}})"},
  });
}

// scrub_frame gives back an object for any of these inputs, even for a plain string, so a trace
// keeps its number of frames. The in_app flag is filled in as false when it is missing or not a
// real boolean, and that also costs the frame its function and line.
TEST(TelemetryScrub, Frames) {
  struct FrameCase {
    const char* in;
    const char* out;
  };
  const FrameCase cases[] = {
      {R"({"instruction_addr":"0x"})", R"({"in_app":false})"},
      {R"({"instruction_addr":"0X1f"})", R"({"in_app":false})"},
      {R"({"instruction_addr":"0x00000000000000001"})", R"({"in_app":false})"},
      {R"({"instruction_addr":"0x1g"})", R"({"in_app":false})"},
      {R"({"instruction_addr":"0xDEADbeef0000FFFF"})", R"({"in_app":false,"instruction_addr":"0xDEADbeef0000FFFF"})"},
      {R"({"package":"C:\\a\\b\\yolt_core.dll"})", R"({"in_app":false,"package":"yolt_core.dll"})"},
      {R"({"package":"/usr/lib/"})", R"({"in_app":false})"},
      {R"({"package":"C:\\a\\"})", R"({"in_app":false})"},
      {R"({"package":"/a/.hidden"})", R"({"in_app":false})"},
      {R"({"package":"/a/my file.dll"})", R"({"in_app":false})"},
      {R"({"package":"app:///src/main.js"})", R"({"in_app":false,"package":"app:///src/main.js"})"},
      {R"({"package":"app:///src//main.js"})", R"({"in_app":false})"},
      {R"({"package":"app:///src/"})", R"({"in_app":false})"},
      {R"({"package":"app:///.git/x"})", R"({"in_app":false})"},
      {R"({"package":"app:///src\\main.js"})", R"({"in_app":false})"},
      {R"({"platform":"node"})", R"({"in_app":false})"},
      {R"({"platform":"rust"})", R"({"in_app":false,"platform":"rust"})"},
      {R"({"in_app":"true","function":"main","lineno":1})", R"({"in_app":false})"},
      {R"({"in_app":true,"function":"operator<<$:?[]","lineno":"1","colno":2})",
       R"({"in_app":true,"function":"operator<<$:?[]","colno":2})"},
      {R"({"in_app":true,"function":"f(int,x","module":"a b"})", R"({"in_app":true})"},
      {R"("frame")", R"({"in_app":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_frame(parse(c.in)), parse(c.out)) << c.in;
  // The limit for a function name is 160 characters. A longer name is left out, not shortened.
  const std::string long_name(161, 'f');
  EXPECT_EQ(scrub_frame(json::Value{{"in_app", true}, {"function", long_name}}), parse(R"({"in_app":true})"));
  EXPECT_EQ(scrub_frame(json::Value{{"in_app", true}, {"function", long_name.substr(1)}})["function"],
            long_name.substr(1));
  // 7 characters for the prefix, 80, a slash and 39 make 127, which passes; one more letter and
  // the path is dropped. The frames are marked as in the app because others lose their file paths
  // anyway.
  const std::string app_path = "app:///" + std::string(80, 'a') + "/" + std::string(39, 'b');
  EXPECT_EQ(scrub_frame(json::Value{{"abs_path", app_path}, {"in_app", true}})["abs_path"], app_path);
  EXPECT_EQ(scrub_frame(json::Value{{"abs_path", app_path + "b"}, {"in_app", true}}), parse(R"({"in_app":true})"));
}

// An id is made of hex digits and hyphens: seven digits are too few, and braces are refused. A
// size given as text is dropped, but the image stays if its type is good. An image with no valid
// field goes, and debug_meta goes when no image is left.
TEST(TelemetryScrub, DebugImages) {
  expect_cases({
      {R"({"debug_meta":{"images":[{"debug_id":"abcdef1"},{"debug_id":"{abcdef12}"},{"type":"elf","image_size":"9"},
          {"uuid":"ABCDEF12-3456"}]}})",
       R"({"debug_meta":{"images":[{"type":"elf"},{"uuid":"ABCDEF12-3456"}]}})"},
      {R"({"debug_meta":{"images":[{"name":"x"},5]}})", "{}"},
      {R"({"debug_meta":{"images":[]}})", "{}"},
      {R"({"debug_meta":{"images":{}}})", "{}"},
      {R"({"debug_meta":{}})", "{}"},
      {R"({"debug_meta":{"images":[{"image_vmaddr":"0x1000","arch":"arm64e","code_file":"/a/libyolt.so"}]}})",
       R"({"debug_meta":{"images":[{"image_vmaddr":"0x1000","arch":"arm64e","code_file":"libyolt.so"}]}})"},
  });
}

}  // namespace
}  // namespace yolt::telemetry
