#include "platform/win32/picture_box.h"

#include <ocidl.h>
#include <olectl.h>

#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "app/dpi_scale.h"
#include "base/guarded.h"
#include "platform/win32/dpi.h"

namespace sb::win32 {

namespace {

// Decodes an RCDATA resource (JPEG, BMP, GIF) with the system's picture loader and returns
// a bitmap of its own, or nullptr. The calling thread needs COM.
HBITMAP DecodeResourceImage(HINSTANCE instance, int id) {
  HRSRC info = FindResourceW(instance, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!info) return nullptr;
  HGLOBAL resource = LoadResource(instance, info);
  DWORD size = SizeofResource(instance, info);
  const void* bytes = resource ? LockResource(resource) : nullptr;
  if (!bytes || size == 0) return nullptr;

  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!copy) return nullptr;
  void* dest = GlobalLock(copy);
  std::memcpy(dest, bytes, size);
  GlobalUnlock(copy);
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream))) {
    GlobalFree(copy);
    return nullptr;
  }
  HBITMAP result = nullptr;
  IPicture* picture = nullptr;
  // https://learn.microsoft.com/windows/win32/api/olectl/nf-olectl-oleloadpicture
  if (SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                               reinterpret_cast<void**>(&picture)))) {
    OLE_HANDLE handle = 0;
    SHORT type = PICTYPE_UNINITIALIZED;
    if (SUCCEEDED(picture->get_Type(&type)) && type == PICTYPE_BITMAP &&
        SUCCEEDED(picture->get_Handle(&handle))) {
      result = static_cast<HBITMAP>(CopyImage(
          reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(handle)), IMAGE_BITMAP, 0, 0, 0));
    }
    picture->Release();
  }
  stream->Release();
  return result;
}

// Decodes on a thread that has COM for the call.
HBITMAP LoadResourceImage(HINSTANCE instance, int id) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HBITMAP image = DecodeResourceImage(instance, id);
  if (SUCCEEDED(com)) CoUninitialize();
  return image;
}

// The decoded images by resource number, shared by every box and kept until the program
// ends; and the boxes that wait for an image still being decoded.
struct Images {
  std::mutex lock;
  std::map<int, HBITMAP> ready;              // nullptr: the image could not be decoded
  std::map<int, std::vector<HWND>> waiting;  // pending images, with the boxes that show them
};

Images& Store() {
  static Images* images = new Images;  // the decoding thread may outlive main()
  return *images;
}

struct Ahead {
  HINSTANCE instance;
  std::vector<int> ids;
};

DWORD WINAPI DecodeAhead(void* param) {
  const auto* ahead = static_cast<const Ahead*>(param);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (int id : ahead->ids) {
    HBITMAP image = DecodeResourceImage(ahead->instance, id);
    std::vector<HWND> boxes;
    {
      std::lock_guard<std::mutex> hold(Store().lock);
      Store().ready[id] = image;
      boxes.swap(Store().waiting[id]);
      Store().waiting.erase(id);
    }
    // A box destroyed meanwhile has left the list; the others paint the image now.
    for (HWND box : boxes) InvalidateRect(box, nullptr, FALSE);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  delete ahead;
  return 0;
}

int ImageId(HWND hwnd) {
  return static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// The box's image, or nullptr while it is being decoded (the box then waits for it).
HBITMAP Attach(HWND hwnd, HINSTANCE instance, int id) {
  if (id == 0) return nullptr;
  {
    std::lock_guard<std::mutex> hold(Store().lock);
    auto found = Store().ready.find(id);
    if (found != Store().ready.end()) return found->second;
    auto pending = Store().waiting.find(id);
    if (pending != Store().waiting.end()) {
      pending->second.push_back(hwnd);
      return nullptr;
    }
  }
  HBITMAP image = LoadResourceImage(instance, id);
  std::lock_guard<std::mutex> hold(Store().lock);
  auto [at, added] = Store().ready.emplace(id, image);
  if (!added && image) DeleteObject(image);
  return at->second;
}

HBITMAP ImageOf(int id) {
  if (id == 0) return nullptr;
  std::lock_guard<std::mutex> hold(Store().lock);
  auto found = Store().ready.find(id);
  return found == Store().ready.end() ? nullptr : found->second;
}

void Detach(HWND hwnd, int id) {
  std::lock_guard<std::mutex> hold(Store().lock);
  auto pending = Store().waiting.find(id);
  if (pending == Store().waiting.end()) return;
  std::erase(pending->second, hwnd);
}

// The image at `dpi`: itself at 96 DPI, else a copy at the scaled size, made once per image
// and DPI with the system's halftone filter (each pixel of the copy averages the source pixels
// it covers; not the nearest pixel). Only the window's thread calls this.
HBITMAP AtDpi(int id, HBITMAP image, int dpi) {
  if (!image || dpi == kDefinitionDpi) return image;
  static std::map<std::pair<int, int>, HBITMAP> scaled;
  const auto key = std::make_pair(id, dpi);
  auto found = scaled.find(key);
  if (found != scaled.end()) return found->second;
  BITMAP info{};
  if (!GetObjectW(image, sizeof(info), &info)) return image;
  const int width = ScaleToDpi(info.bmWidth, dpi), height = ScaleToDpi(info.bmHeight, dpi);
  HDC screen = GetDC(nullptr);
  HBITMAP copy = screen ? CreateCompatibleBitmap(screen, width, height) : nullptr;
  HDC source = CreateCompatibleDC(screen);
  HDC target = CreateCompatibleDC(screen);
  if (copy && source && target) {
    HGDIOBJ oldSource = SelectObject(source, image);
    HGDIOBJ oldTarget = SelectObject(target, copy);
    // https://learn.microsoft.com/windows/win32/api/wingdi/nf-wingdi-setstretchbltmode
    SetStretchBltMode(target, HALFTONE);
    SetBrushOrgEx(target, 0, 0, nullptr);
    StretchBlt(target, 0, 0, width, height, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(source, oldSource);
    SelectObject(target, oldTarget);
  }
  if (source) DeleteDC(source);
  if (target) DeleteDC(target);
  if (screen) ReleaseDC(nullptr, screen);
  if (!copy) return image;
  scaled.emplace(key, copy);  // kept until the program ends, as the decoded images are
  return copy;
}

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  const int id = ImageId(hwnd);
  HBITMAP image = AtDpi(id, ImageOf(id), DpiOf(hwnd));
  BITMAP info{};
  if (image && GetObjectW(image, sizeof(info), &info)) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, image);
    // Natural size (at the window's DPI) from the top-left corner; the box's own edges cut
    // it.
    BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  EndPaint(hwnd, &ps);
}

LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: {
      auto create = reinterpret_cast<const CREATESTRUCTW*>(lp);
      int id = static_cast<int>(reinterpret_cast<INT_PTR>(create->lpCreateParams));
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, id);
      Attach(hwnd, create->hInstance, id);
      break;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole box
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_NCDESTROY:
      Detach(hwnd, ImageId(hwnd));
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A message whose handling threw gets the default handling; the exception goes no further.
LRESULT CALLBACK PictureBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return Guarded([&] { return OnMessage(hwnd, msg, wp, lp); },
                 [&] { return DefWindowProcW(hwnd, msg, wp, lp); });
}

}  // namespace

void DecodePicturesAhead(HINSTANCE instance, std::initializer_list<int> ids) {
  auto* ahead = new Ahead{instance, {}};
  {
    std::lock_guard<std::mutex> hold(Store().lock);
    for (int id : ids) {
      if (id == 0 || Store().ready.count(id) || Store().waiting.count(id)) continue;
      Store().waiting[id];  // pending from now on
      ahead->ids.push_back(id);
    }
  }
  HANDLE thread =
      ahead->ids.empty() ? nullptr : CreateThread(nullptr, 0, DecodeAhead, ahead, 0, nullptr);
  if (thread) {
    CloseHandle(thread);
    return;
  }
  // No thread: the boxes decode their images themselves.
  std::lock_guard<std::mutex> hold(Store().lock);
  for (int id : ahead->ids) Store().waiting.erase(id);
  delete ahead;
}

bool RegisterPictureBox(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = PictureBoxProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.lpszClassName = kPictureBoxClass;
  return RegisterClassExW(&wc) != 0;
}

}  // namespace sb::win32
