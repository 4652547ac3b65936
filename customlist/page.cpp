#include "customlist/page.h"

#include "board/playback.h"
#include "customlist/list_box.h"
#include "customlist/store.h"

namespace sb {

void AddCustomFile(FileDialog& dialog, CustomListStore& store, ListBox& list) {
  dialog.SetFilter(kCustomListFilter);
  if (!dialog.Open()) return;
  store.AddCustomEntry(dialog.ChosenPath());
  store.ReloadCustomList(list);
}

void DeleteSelectedEntry(ListBox& list, CustomListStore& store) {
  const std::string name = list.ItemText(list.CurrentSelection());
  store.RemoveCustomEntry(name);
  store.ReloadCustomList(list);
}

void PlaySelectedEntry(ListBox& list, CustomListStore& store, MediaPlayer& player) {
  const std::string name = list.ItemText(list.CurrentSelection());
  PlaySound(player, store.ReadCustomEntry(name));
}

}  // namespace sb
