#include "platform/win32/picture_box.h"

#include <ocidl.h>
#include <olectl.h>

#include <cstring>

#include "base/guarded.h"

namespace sb::win32 {

namespace {

// Decodes an RCDATA resource (JPEG, BMP, GIF) with the system's picture loader and returns
// a bitmap of its own, or nullptr.
HBITMAP LoadResourceImage(HINSTANCE instance, int id) {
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

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  auto image = reinterpret_cast<HBITMAP>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  BITMAP info{};
  if (image && GetObjectW(image, sizeof(info), &info)) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, image);
    // Natural size from the top-left corner; the box's own edges cut it.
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
      HBITMAP image = id ? LoadResourceImage(create->hInstance, id) : nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(image));
      break;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole box
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_NCDESTROY: {
      auto image = reinterpret_cast<HBITMAP>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (image) DeleteObject(image);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A message whose handling threw gets the default handling; the exception goes no further.
LRESULT CALLBACK PictureBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return Guarded([&] { return OnMessage(hwnd, msg, wp, lp); },
                 [&] { return DefWindowProcW(hwnd, msg, wp, lp); });
}

}  // namespace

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
