// Where the Linux program keeps its files, after the XDG base directory rules: the user's
// sound folder and music.ini under the user's data and configuration folders, and the
// packaged demo sounds under the system's data folders.
//
// Every folder here is a file-system name (bytes, as the environment holds them, never
// converted) ending in "/", or empty when it cannot be known. An XDG variable that is empty
// or not an absolute path is ignored, as the rules require.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sb::xdg {

// The folder of the program's own files under each base folder.
inline constexpr std::string_view kProgramFolder = "vornel-soundboard/";

// $HOME, or the home folder of the user's account when HOME is not an absolute path.
std::string Home();
// $XDG_DATA_HOME, by default Home() + ".local/share/".
std::string DataHome();
// $XDG_CONFIG_HOME, by default Home() + ".config/".
std::string ConfigHome();
// The absolute entries of $XDG_DATA_DIRS, in order; "/usr/local/share/" and "/usr/share/"
// when it holds none.
std::vector<std::string> DataDirs();

// DataHome() + kProgramFolder: the sound root, which holds the user's "yinxiao" folder.
std::string UserDataFolder();
// Each of DataDirs() + kProgramFolder: where packaged sounds are found.
std::vector<std::string> SystemDataFolders();
// ConfigHome() + "vornel-soundboard", without the trailing "/": the folder of music.ini.
std::string ConfigFolder();

}  // namespace sb::xdg
