/*
 * Pins the text returned for Direct3D result codes: a fixed string for each listed code, and a
 * decimal fallback for codes outside the list. The last test fixes the lifetime rule that callers
 * depend on, namely that the returned pointer refers to storage which the next call overwrites.
 */
#include "core_test_util.h"

#include <kiv/platform/d3derr.h>

#include <gtest/gtest.h>

TEST(GetD3DResultString, KnownCodes) {
  struct Case {
    DWORD code;
    const char* text;
  };
  const Case cases[] = {
      {D3D_OK, "D3D_OK/S_OK :: エラーは発生していません。"},
      {static_cast<DWORD>(E_FAIL), "E_FAIL :: Direct3D サブシステム内で原因不明のエラーが発生しました。"},
      {static_cast<DWORD>(E_OUTOFMEMORY), "E_OUTOFMEMORY :: メモリが不足しています。"},
      {static_cast<DWORD>(E_INVALIDARG), "E_INVALIDARG :: 無効なパラメータが戻ってくる関数に渡された。"},
      {static_cast<DWORD>(D3DERR_OUTOFVIDEOMEMORY), "D3DERR_OUTOFVIDEOMEMORY :: ビデオメモリが不足しています。"},
      {static_cast<DWORD>(D3DERR_WRONGTEXTUREFORMAT), "D3DERR_WRONGTEXTUREFORMAT"},
      {static_cast<DWORD>(D3DERR_UNSUPPORTEDCOLOROPERATION), "D3DERR_UNSUPPORTEDCOLOROPERATION"},
      {static_cast<DWORD>(D3DERR_UNSUPPORTEDALPHAOPERATION), "D3DERR_UNSUPPORTEDALPHAOPERATION"},
      {static_cast<DWORD>(D3DERR_UNSUPPORTEDALPHAARG), "D3DERR_UNSUPPORTEDALPHAARG"},
      {static_cast<DWORD>(D3DERR_TOOMANYOPERATIONS), "D3DERR_TOOMANYOPERATIONS"},
      {static_cast<DWORD>(D3DERR_CONFLICTINGTEXTUREFILTER), "D3DERR_CONFLICTINGTEXTUREFILTER"},
      {static_cast<DWORD>(D3DERR_UNSUPPORTEDFACTORVALUE), "D3DERR_UNSUPPORTEDFACTORVALUE"},
      {static_cast<DWORD>(D3DERR_CONFLICTINGRENDERSTATE), "D3DERR_CONFLICTINGRENDERSTATE"},
      {static_cast<DWORD>(D3DERR_UNSUPPORTEDTEXTUREFILTER), "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
      {static_cast<DWORD>(D3DERR_CONFLICTINGTEXTUREPALETTE), "D3DERR_CONFLICTINGTEXTUREPALETTE"},
      {static_cast<DWORD>(D3DERR_DRIVERINTERNALERROR), "D3DERR_DRIVERINTERNALERROR :: 内部ドライバエラー。"},
      {static_cast<DWORD>(D3DERR_NOTFOUND), "D3DERR_NOTFOUND :: 要求された項目が見つかりません。"},
      {static_cast<DWORD>(D3DERR_MOREDATA), "D3DERR_MOREDATA :: 指定されたバッファ サイズに保持できる以上のデータが存在します。"},
      {static_cast<DWORD>(D3DERR_DEVICELOST), "D3DERR_DEVICELOST :: デバイスがロストしています。"},
      {static_cast<DWORD>(D3DERR_DEVICENOTRESET), "D3DERR_DEVICENOTRESET :: デバイスはリセットできません。"},
      {static_cast<DWORD>(D3DERR_NOTAVAILABLE), "D3DERR_NOTAVAILABLE :: このデバイスは、照会されたテクニックをサポートしていません。"},
      {static_cast<DWORD>(D3DERR_INVALIDDEVICE), "D3DERR_INVALIDDEVICE :: 要求されたデバイスの種類が有効ではありません。"},
      {static_cast<DWORD>(D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL :: メソッドの呼び出しが無効です。"},
  };
  // Compares characters, not addresses. The code is printed in hex on failure, the form in which
  // such codes are usually written.
  for (const Case& c : cases) EXPECT_STREQ(GetD3DResultString(c.code), c.text) << std::hex << c.code;
}

TEST(GetD3DResultString, UnknownCodesAsSignedDecimal) {
  // The plain numbers sit at the edges of the signed range: 0x7FFFFFFF prints as 2147483647,
  // 0x80000000 as -2147483648 and 0xFFFFFFFF as -1.
  const DWORD codes[] = {static_cast<DWORD>(D3DERR_UNSUPPORTEDCOLORARG), 1u, 0x7FFFFFFFu, 0x80000000u,
                         0xFFFFFFFFu, static_cast<DWORD>(D3DXERR_INVALIDDATA)};
  for (DWORD code : codes) {
    std::string want = "unknown :: Error Code = " + std::to_string(static_cast<int32_t>(code));
    EXPECT_EQ(GetD3DResultString(code), want);
  }
  // Written out by hand so that the check does not lean on the cast used above: 0x8876081A is
  // 2289436698 unsigned, and less 4294967296 that gives -2005530598.
  EXPECT_STREQ(GetD3DResultString(0x8876081Au), "unknown :: Error Code = -2005530598");
}

// The first pointer shows the second text after the second call, so a caller that needs a text for
// longer has to copy it before asking again.
TEST(GetD3DResultString, OneBufferHoldsTheLastText) {
  const char* first = GetD3DResultString(0);
  const char* second = GetD3DResultString(static_cast<DWORD>(D3DERR_DEVICELOST));
  // With two char pointers EXPECT_EQ compares addresses, which is what is wanted here.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "D3DERR_DEVICELOST :: デバイスがロストしています。");
}
