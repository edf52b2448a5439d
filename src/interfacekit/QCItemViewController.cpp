/*
 * Plain constructor and destructor; the parent goes straight to QObject.
 */
#include "interfacekit/QCItemViewController.h"

QCItemViewController::QCItemViewController(QObject *parent) : QObject(parent) { }

QCItemViewController::~QCItemViewController() = default;
