// The custom list page: add through the file dialog, delete the selected entry, play the
// double-clicked entry. Every action goes through the store and rebuilds the list.
#pragma once

namespace sb {

class CustomListStore;
class FileDialog;
class ListBox;
class MediaPlayer;

// The file dialog's filter: one type, "MP3/WAV", with the patterns *.mp3 and *.wav.
inline constexpr const char* kCustomListFilter = "MP3/WAV||*.mp3;*.wav";

void AddCustomFile(FileDialog& dialog, CustomListStore& store, ListBox& list);
void DeleteSelectedEntry(ListBox& list, CustomListStore& store);
void PlaySelectedEntry(ListBox& list, CustomListStore& store, MediaPlayer& player);

}  // namespace sb
