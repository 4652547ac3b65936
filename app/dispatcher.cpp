#include "app/dispatcher.h"

#include "base/shell.h"
#include "board/catalogue.h"
#include "board/playback.h"
#include "customlist/page.h"
#include "customlist/store.h"
#include "links/link_actions.h"
#include "links/links.h"

namespace sb {

bool Dispatcher::Dispatch(std::string_view control, Event event) {
  if (event == Event::MouseDown) {
    pressed_ = control;
  } else if (event == Event::MouseUp) {
    const bool sameControl = !pressed_.empty() && pressed_ == control;
    pressed_.clear();
    if (!sameControl) return false;
  }
  const Binding* binding = FindBinding(control, event);
  if (binding == nullptr) return false;
  Run(*binding);
  return true;
}

void Dispatcher::Run(const Binding& b) {
  CustomListStore store(ports_.shell, ports_.files);
  switch (b.behaviour) {
    case Behaviour::PlayCatalogueSound:
      PlayCatalogueSound(ports_.shell, ports_.player, Catalogue()[size_t(b.sound)]);
      return;
    case Behaviour::Pause:
      PauseSound(ports_.player);
      return;
    case Behaviour::AddCustomEntry:
      AddCustomFile(ports_.dialog, store, ports_.list);
      return;
    case Behaviour::DeleteCustomEntry:
      DeleteSelectedEntry(ports_.list, store);
      return;
    case Behaviour::PlayCustomEntry:
      PlaySelectedEntry(ports_.list, store, ports_.player);
      return;
    case Behaviour::SetVolume:
      ApplyVolume(ports_.slider, ports_.player);
      return;
    case Behaviour::Pin:
      ports_.window.SetAlwaysOnTop(true);
      return;
    case Behaviour::Release:
      ports_.window.SetAlwaysOnTop(false);
      return;
    case Behaviour::OpenShop:
      OpenLink(ports_.shell, links::kShop);
      return;
    case Behaviour::OpenMessenger:
      OpenLink(ports_.shell, links::kMessenger);
      return;
    case Behaviour::OpenDownload1:
      OpenLink(ports_.shell, links::kDownload1);
      return;
    case Behaviour::OpenDownload2:
      OpenLink(ports_.shell, links::kDownload2);
      return;
  }
}

}  // namespace sb
