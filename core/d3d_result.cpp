/*
 * Turns a Direct3D or COM result code into readable text. The code is looked up in a fixed table
 * and its text copied into one static buffer; a code the table lacks is written out as a number
 * instead. Both ways return a pointer to that same buffer, so a later call overwrites the earlier
 * text and a caller that keeps it must copy it.
 */
#include <kiv/core/exception.h>
#include <kiv/core/safe_format.h>

#include <cstring>

namespace {

struct ResultText {
  DWORD code;
  const char* text;
};

// The search is linear and stops at the first match, so the order is free, but a repeated code
// would never reach its second text.
const ResultText kResultTexts[] = {
    {0x00000000u, "D3D_OK/S_OK :: エラーは発生していません。"},
    {0x80004005u, "E_FAIL :: Direct3D サブシステム内で原因不明のエラーが発生しました。"},
    {0x8007000Eu, "E_OUTOFMEMORY :: メモリが不足しています。"},
    {0x80070057u, "E_INVALIDARG :: 無効なパラメータが戻ってくる関数に渡された。"},
    {0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY :: ビデオメモリが不足しています。"},
    {0x88760818u, "D3DERR_WRONGTEXTUREFORMAT"},
    {0x88760819u, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {0x8876081Bu, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {0x8876081Cu, "D3DERR_UNSUPPORTEDALPHAARG"},
    {0x8876081Du, "D3DERR_TOOMANYOPERATIONS"},
    {0x8876081Eu, "D3DERR_CONFLICTINGTEXTUREFILTER"},
    {0x8876081Fu, "D3DERR_UNSUPPORTEDFACTORVALUE"},
    {0x88760821u, "D3DERR_CONFLICTINGRENDERSTATE"},
    {0x88760822u, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {0x88760826u, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {0x88760827u, "D3DERR_DRIVERINTERNALERROR :: 内部ドライバエラー。"},
    {0x88760866u, "D3DERR_NOTFOUND :: 要求された項目が見つかりません。"},
    {0x88760867u, "D3DERR_MOREDATA :: 指定されたバッファ サイズに保持できる以上のデータが存在します。"},
    {0x88760868u, "D3DERR_DEVICELOST :: デバイスがロストしています。"},
    {0x88760869u, "D3DERR_DEVICENOTRESET :: デバイスはリセットできません。"},
    {0x8876086Au, "D3DERR_NOTAVAILABLE :: このデバイスは、照会されたテクニックをサポートしていません。"},
    {0x8876086Bu, "D3DERR_INVALIDDEVICE :: 要求されたデバイスの種類が有効ではありません。"},
    {0x8876086Cu, "D3DERR_INVALIDCALL :: メソッドの呼び出しが無効です。"},
};

char g_resultText[256];  // one buffer for every caller, as the function promises

}  // namespace

const char* GetD3DResultString(DWORD result) {
  for (const ResultText& entry : kResultTexts) {
    if (entry.code == result) {
      kiv::core::CopyBounded(g_resultText, sizeof g_resultText, entry.text);
      return g_resultText;
    }
  }
  // The code prints as a signed decimal: 0x80004001, which the table lacks, gives -2147467263.
  SafeSnprintf(g_resultText, sizeof g_resultText, "unknown :: Error Code = %d",
               static_cast<int32_t>(result));
  return g_resultText;
}
