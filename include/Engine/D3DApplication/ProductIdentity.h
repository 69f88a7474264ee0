// The texts that name the product: its short name, the titles of its two
// modes, its identifier, its version and build hash, and the maker's notice.
// The product sets them when it is constructed.
#pragma once
#include <string>

class ProductIdentity
{
public:
    ProductIdentity() = default;
    ProductIdentity(const ProductIdentity&) = delete;
    ProductIdentity& operator=(const ProductIdentity&) = delete;

    const std::string& GetShortName() const { return m_strShortName; }
    void SetShortName(const std::string& name) { m_strShortName = name; }
    const std::string& GetScreensaverTitle() const { return m_strScreensaverTitle; }
    void SetScreensaverTitle(const std::string& title) { m_strScreensaverTitle = title; }
    const std::string& GetWallpaperTitle() const { return m_strWallpaperTitle; }
    void SetWallpaperTitle(const std::string& title) { m_strWallpaperTitle = title; }
    const std::string& GetProductId() const { return m_strProductId; }
    void SetProductId(const std::string& id) { m_strProductId = id; }
    const std::string& GetVersion() const { return m_strVersion; }
    void SetVersion(const std::string& version) { m_strVersion = version; }
    const std::string& GetBuildHash() const { return m_strBuildHash; }
    void SetBuildHash(const std::string& hash) { m_strBuildHash = hash; }
    // The maker's notice after the window title: a format with one %u, the UTC year.
    const std::string& GetYearNotice() const { return m_strYearNotice; }
    void SetYearNotice(const std::string& notice) { m_strYearNotice = notice; }

private:
    std::string m_strShortName;
    std::string m_strScreensaverTitle;
    std::string m_strWallpaperTitle;
    std::string m_strProductId;
    std::string m_strVersion;
    std::string m_strBuildHash;
    std::string m_strYearNotice;
};
