#pragma once

// A loopback port on which nothing listens: a connection to it is refused at once.
#include <QHostAddress>
#include <QTcpServer>

namespace testnet {

// Zero when no port could be had.
inline quint16 closedLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace testnet
