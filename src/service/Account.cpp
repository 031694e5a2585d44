#include "service/Account.h"

#include "service/TextHelpers.h"
#include "settings/SettingsStore.h"

QList<AlbumInfo> Account::keptAlbumChoice(const SettingsStore &settings) {
    const QString id = settings.value(StringSetting::LastAlbumId);
    if (id.isEmpty())
        return {};
    AlbumInfo album;
    album.id = id;
    album.title = decodeXmlEntities(settings.value(StringSetting::LastAlbum));
    return {album};
}

void Account::keepAlbumChoice(SettingsStore &settings, const QString &title, const QString &albumId,
                              const QString &accountName) {
    settings.setValue(StringSetting::LastAlbum, title.toHtmlEscaped());
    settings.setValue(StringSetting::LastAlbumId, albumId);
    settings.setValue(StringSetting::LastAccountName, accountName);
}
