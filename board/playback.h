// Playing, pausing and the volume: what the sound buttons, the pause buttons, the custom
// list and the slider do with the one media player.
#pragma once

#include <string>

namespace sb {

class MediaPlayer;
class Shell;
class Slider;
struct SoundEntry;

// Opens `path` in the player, replacing whatever was loaded, and plays it from its start.
void PlaySound(MediaPlayer& player, const std::string& path);

// The full path of a catalogue entry's file: the sound root, the sound folder, the file.
// The sound root is asked of the shell at every call and is used as it comes, empty or not.
std::string SoundPath(Shell& shell, const SoundEntry& entry);

void PlayCatalogueSound(Shell& shell, MediaPlayer& player, const SoundEntry& entry);
void PauseSound(MediaPlayer& player);
// Sends the slider's position less one as both levels.
void ApplyVolume(Slider& slider, MediaPlayer& player);

}  // namespace sb
