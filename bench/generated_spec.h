// A specification of `lines` PWM output lines in the long form the generator
// writes, for the benchmarks that parse and apply texts of a given length.
#ifndef PINWRIGHT_BENCH_GENERATED_SPEC_H
#define PINWRIGHT_BENCH_GENERATED_SPEC_H

#include <stdio.h>

#include <string>

inline std::string GeneratedSpec(int lines) {
  std::string text = "// AUTOMATICALLY GENERATED PIN SPECIFICATION\n\n";
  char line[160];
  for (int i = 0; i < lines; ++i) {
    const int pin = i % 128;
    char name[40];
    snprintf(name, sizeof name, "\"pin %d: pwm output\"", pin);
    const int written =
        snprintf(line, sizeof line, "PIN %-2d %-23s %-14s  %-5d %-5d \"No help yet available.\"\n",
                 pin, name, "PWM OUTPUT", 0, 255);
    if (written > 0 && static_cast<size_t>(written) < sizeof line) text += line;
  }
  return text;
}

#endif  // PINWRIGHT_BENCH_GENERATED_SPEC_H
