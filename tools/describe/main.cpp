// pinwright-describe: loads the plug-in in the simulated host and prints the
// actor it declares and its fixed properties.
//   pinwright-describe [PLUGIN_FILE]
// Exit status: 0 when the plug-in loads cleanly, 1 otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "hostrt/check/sim_host.h"

namespace {

// Takes the code's bytes from the most significant down, so 0x41424344 gives "ABCD". Bytes are not
// checked for being printable, and a zero byte would end the text early where callers print it
// through c_str().
std::string FourCC(OrvyFourCC code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8)
    text += static_cast<char>((code >> static_cast<unsigned>(shift)) & 0xFFu);
  return text;
}

void PrintProperties(const char* kind, const std::vector<orvsim::Property>& list) {
  // Numbers start at 1 in each list, so inputs and outputs are counted separately.
  int number = 0;
  for (const orvsim::Property& p : list) {
    ++number;
    // These widths match the heading row in main, so change both together. They are minimums
    // except that nothing is cut: a longer name pushes the later columns right.
    std::printf("  %-6s %2d  %-12s %-4s  %-6s  %-18s  %-3s %-3s %s\n", kind, number,
                p.mName.c_str(), FourCC(p.mId).c_str(), p.mValueType.c_str(), p.mFlags.c_str(),
                p.mMinText.c_str(), p.mMaxText.c_str(),
                p.mInitText.empty() ? "(empty)" : p.mInitText.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  orvsim::HostOptions options;
  options.mPluginPath = argc > 1 ? argv[1] : orvsim::DefaultPluginPath();
  std::unique_ptr<orvsim::Host> host = orvsim::Host::Create(options);
  // A failed load ends here with status 1, before any type info or property is read.
  if (!host->LoadError().empty()) {
    std::fprintf(stderr, "pinwright-describe: %s\n", host->LoadError().c_str());
    return 1;
  }
  const ActorInfo& info = host->TypeInfo();
  std::printf("plug-in   %s\n", options.mPluginPath.c_str());
  std::printf("actor     %s\n", info.mName != nullptr ? info.mName : "(no name)");
  std::printf("class     '%s' (0x%08X)\n", FourCC(info.mClass).c_str(), info.mClass);
  std::printf("id        '%s' (0x%08X)\n", FourCC(info.mID).c_str(), info.mID);
  std::printf("field     %u\n", info.mCompatibility);
  std::printf("fixed properties: %zu inputs, %zu outputs\n", host->FixedInputs().size(),
              host->FixedOutputs().size());
  std::printf("  %-6s %2s  %-12s %-4s  %-6s  %-18s  %-3s %-3s %s\n", "kind", "#", "name", "id",
              "type", "flags", "min", "max", "initial");
  PrintProperties("input", host->FixedInputs());
  PrintProperties("output", host->FixedOutputs());

  // Faults are asked for after the listing and go to stderr, so a faulty plug-in still gets its
  // full description on stdout, yet the status is 1.
  std::vector<std::string> faults = host->Faults();
  for (const std::string& f : faults) std::fprintf(stderr, "host fault: %s\n", f.c_str());
  return faults.empty() ? 0 : 1;
}
