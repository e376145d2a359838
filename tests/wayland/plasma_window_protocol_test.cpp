// The KWin message tables written out by hand, against the tables that
// wayland-scanner makes from the protocol description this machine packages
// (Debian 12's stops at version 16, Debian 13's goes past 18): every message the
// two share has the same opcode, name, signature and object types, and neither
// leaves out a message of a version the other describes.
#include "walk/wayland/plasma_window_protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The packaged description's tables, generated at build time (C linkage).
extern "C" {
extern const wl_interface org_kde_plasma_window_management_interface;
extern const wl_interface org_kde_plasma_window_interface;
}

namespace quorvane {
namespace {

// The version that brought a message: its signature's leading number, 1 when
// there is none.
int SinceVersion(const char* signature) {
  char* end = nullptr;
  const long since = std::strtol(signature, &end, 10);
  return end == signature ? 1 : static_cast<int>(since);
}

std::string TypeNames(const wl_message& message) {
  std::string names;
  int argument = 0;
  for (const char* c = message.signature; *c != '\0'; ++c) {
    if (std::string("iufsoanh").find(*c) == std::string::npos) continue;
    const wl_interface* type = message.types[argument++];
    names += type ? type->name : "-";
    names += ' ';
  }
  return names;
}

void ExpectSameMessages(const char* kind, const wl_message* ours, int our_count,
                        int our_version, const wl_message* packaged, int packaged_count,
                        int packaged_version) {
  for (int opcode = 0; opcode < our_count && opcode < packaged_count; ++opcode) {
    SCOPED_TRACE(std::string(kind) + " " + std::to_string(opcode));
    EXPECT_STREQ(ours[opcode].name, packaged[opcode].name);
    EXPECT_STREQ(ours[opcode].signature, packaged[opcode].signature);
    EXPECT_EQ(TypeNames(ours[opcode]), TypeNames(packaged[opcode]));
  }
  // Past the shorter table, only messages newer than the other side's version.
  for (int opcode = packaged_count; opcode < our_count; ++opcode) {
    EXPECT_GT(SinceVersion(ours[opcode].signature), packaged_version)
        << kind << " " << ours[opcode].name << " is missing from the packaged description";
  }
  for (int opcode = our_count; opcode < packaged_count; ++opcode) {
    EXPECT_GT(SinceVersion(packaged[opcode].signature), our_version)
        << kind << " " << packaged[opcode].name << " is missing from our table";
  }
}

void ExpectSameInterface(const wl_interface& ours, const wl_interface& packaged) {
  SCOPED_TRACE(ours.name);
  EXPECT_STREQ(ours.name, packaged.name);
  ExpectSameMessages("request", ours.methods, ours.method_count, ours.version, packaged.methods,
                     packaged.method_count, packaged.version);
  ExpectSameMessages("event", ours.events, ours.event_count, ours.version, packaged.events,
                     packaged.event_count, packaged.version);
}

TEST(PlasmaWindowProtocolTest, TablesAgreeWithThePackagedDescription) {
  ExpectSameInterface(quorvane::org_kde_plasma_window_management_interface,
                      ::org_kde_plasma_window_management_interface);
  ExpectSameInterface(quorvane::org_kde_plasma_window_interface,
                      ::org_kde_plasma_window_interface);
}

TEST(PlasmaWindowProtocolTest, TheStackingOrderObjectIsTheOneTheListCreates) {
  const wl_message& request =
      quorvane::org_kde_plasma_window_management_interface.methods[plasma_management::kGetStackingOrder];
  EXPECT_STREQ(request.name, "get_stacking_order");
  EXPECT_EQ(request.types[0], &quorvane::org_kde_plasma_stacking_order_interface);
  EXPECT_STREQ(quorvane::org_kde_plasma_stacking_order_interface
                   .events[plasma_stacking_order::kDone].name,
               "done");
}

}  // namespace
}  // namespace quorvane
