// Texts of the program file's version record. Written by tools/make-assets.sh; edit it there.
// UTF-8: the resource script includes this under #pragma code_page(65001).
#pragma once
#define SB_VERSION_BINARY 4, 0, 0, 0
#define SB_VERSION_TEXT "4.0.0.0"
#define SB_VERSION_FILE_DESCRIPTION "Vornel音频 MC 主持人辅助音效软件"
#define SB_VERSION_PRODUCT_NAME "Vornel主持人音效板"
#define SB_VERSION_LEGAL_NOTICE "版权所有 (C) 2026 Vornel，保留所有权利。"
#define SB_VERSION_COMMENT "为网络K歌和语音聊天房间的主持人提供常用音效，一键即可播放。"
