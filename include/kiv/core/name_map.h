// Objects of one type stored under string names. A wrong name throws, with a
// message the owner can replace so that it speaks of the owner's objects.
#pragma once

#include <kiv/core/exception.h>
#include <kiv/core/safe_format.h>

#include <map>
#include <string>

namespace kiv::core {
// True when `format` holds exactly one "%s" and no other conversion but "%%".
bool IsSingleNameFormat(const char* format);
// Throws RokCommonException code 0 with `format` filled in with `name`; a
// format that does not take exactly one name is shown as it stands.
[[noreturn]] void ThrowNameError(const char* format, const char* name);
}  // namespace kiv::core

template <class T>
class CRokStringNameMap {
 public:
  typedef std::map<std::string, T> NameMap;

  CRokStringNameMap() : m_pNameMap(nullptr) {
    SetMessage("CRokStringNameMap::Add()  既に\"%s\"の名前のオブジェクトは存在します。",
               "CRokStringNameMap::Get()  \"%s\"の名前のオブジェクトは存在しません。");
  }
  // Copies carry the messages and their own copies of the entries.
  CRokStringNameMap(const CRokStringNameMap& other) : m_pNameMap(nullptr) {
    CopyFrom(other);
  }
  CRokStringNameMap& operator=(const CRokStringNameMap& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  virtual ~CRokStringNameMap() { DeleteAll(); }

  void Add(const char* name, T& object) {
    NameMap& map = Map();
    auto it = map.find(Key(name));
    if (it != map.end()) kiv::core::ThrowNameError(m_szAddErrMsg, Key(name));
    T& stored = map[Key(name)];
    stored = object;
  }

  T* Get(const char* name) {
    NameMap& map = Map();
    auto it = map.find(Key(name));
    if (it == map.end()) kiv::core::ThrowNameError(m_szGetErrMsg, Key(name));
    return &it->second;
  }

  void Delete(const char* name) {
    NameMap& map = Map();
    auto it = map.find(Key(name));
    if (it == map.end()) kiv::core::ThrowNameError(m_szGetErrMsg, Key(name));
    map.erase(it);
  }

  int IsExist(const char* name) {
    NameMap& map = Map();
    return map.find(Key(name)) != map.end() ? 1 : 0;
  }

  void DeleteAll() {
    delete m_pNameMap;
    m_pNameMap = nullptr;
  }

  unsigned int Size() { return static_cast<unsigned int>(Map().size()); }

  void SetMessage(const char* addErrMsg, const char* getErrMsg) {
    kiv::core::CopyBounded(m_szAddErrMsg, sizeof m_szAddErrMsg, addErrMsg ? addErrMsg : "");
    kiv::core::CopyBounded(m_szGetErrMsg, sizeof m_szGetErrMsg, getErrMsg ? getErrMsg : "");
  }

 protected:
  NameMap* m_pNameMap;
  char m_szAddErrMsg[256];
  char m_szGetErrMsg[256];

 private:
  static const char* Key(const char* name) { return name ? name : ""; }

  NameMap& Map() {
    if (!m_pNameMap) m_pNameMap = new NameMap;
    return *m_pNameMap;
  }

  void CopyFrom(const CRokStringNameMap& other) {
    NameMap* copy = other.m_pNameMap ? new NameMap(*other.m_pNameMap) : nullptr;
    DeleteAll();
    m_pNameMap = copy;
    SetMessage(other.m_szAddErrMsg, other.m_szGetErrMsg);
  }
};
