#pragma once
// The information servers' notices: the request for this installation and the two texts of
// an answer. The main window asks the servers and shows the notices (UMainForm).

#include <QByteArray>
#include <QString>
#include <QUrl>

struct TServerNotice {
    QString General;  // for every installation
    QString Usuario;  // for this installation
};

// The answer's text (UTF-8 when its bytes are valid UTF-8, else Windows-1252) cut at the
// markers "<general><![CDATA[" .. "]]></general>" and "<usuario><![CDATA[" .. "]]></usuario>";
// a part without its start marker is empty, one without its end runs to the end.
TServerNotice ParseServerNotice(const QByteArray& Answer);

// A server setting as a URL: a bare host name is https, a URL keeps its own scheme when it is
// http or https. Empty for an empty or unusable setting.
QUrl ServerBaseUrl(const QString& Host);

// "/clientes/sinfo.php?user=" + the serial in Base64, on the server of Host: a bare host name
// is https, a URL keeps its own scheme. An empty URL for an empty host.
QUrl ServerNewsUrl(const QString& Host, const QString& Serial);
