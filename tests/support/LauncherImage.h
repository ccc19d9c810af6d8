#pragma once
// The development launcher's disc image of the sample disc ("launcher.bin" at the disc's
// root): its title and list backgrounds, each a picture cut in six maps, the blank and
// "press start" maps, five fonts (our pixel font) and its music, in the order the launcher
// loads them.
//
//   disc.file("launcher.bin", sampleLauncherImage());

#include <string>

std::string sampleLauncherImage();
