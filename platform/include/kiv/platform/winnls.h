// Windows-shaped platform API: conversion between the ANSI code page and wide
// strings. The ANSI code page of this platform is UTF-8; wide strings are
// wchar_t, so that L"..." literals can be passed where the platform takes one.
#pragma once

#include <kiv/platform/windef.h>

#ifndef KIV_WCHAR_DEFINED
#define KIV_WCHAR_DEFINED
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
#endif

#define CP_ACP 0
#define CP_UTF8 65001

// As the platform's: cbMultiByte or cchWideChar -1 means "up to and with the
// terminator"; a zero cchWideChar asks for the needed length. 0 on failure
// (buffer too small, bad code page, invalid sequence with MB_ERR_INVALID_CHARS).
#define MB_ERR_INVALID_CHARS 0x00000008u
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte,
                        LPWSTR wide, int cchWideChar);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWideChar,
                        LPSTR multiByte, int cbMultiByte, LPCSTR defaultChar,
                        BOOL* usedDefaultChar);
