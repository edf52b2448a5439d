/*
 * Builds a form of labels and a progress bar once, then refills it from a controller. The
 * constructor lays out the rows, and addValueRow() records each value label together with the name
 * of the controller property it shows. Every change signal connected here leads to updateValues(),
 * which reads all the values again rather than just the one that changed. The widgets therefore
 * have to exist before updateValues() first runs, at the end of the constructor.
 */
#include "app/QGAccountPaneView.h"

#include "app/QGAccountViewController.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QFormLayout *newForm(QWidget *parent)
{
    // Constructing the layout with a parent installs it on that widget, which is why addValueRow()
    // can later get the group box from form->parentWidget().
    auto *form = new QFormLayout(parent);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    return form;
}

} // namespace

// A controller made here is a child of the pane and is deleted with it. One that is passed in
// keeps its own parent, so it may go away first; the QPointer then turns null.
QGAccountPaneView::QGAccountPaneView(QGAccountViewController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller ? controller : new QGAccountViewController(this))
{
    setObjectName(QStringLiteral("QGAccountPaneView"));
    auto *layout = new QVBoxLayout(this);

    auto *limits = new QGroupBox(tr("Maximum upload sizes"), this);
    QFormLayout *limitsForm = newForm(limits);
    // The last argument is a property name looked up at run time, so the compiler does not check
    // it: renaming a property of the controller means changing the string here too.
    addValueRow(limitsForm, tr("Documents:"), "formattedDocumentsSizeLimit");
    addValueRow(limitsForm, tr("Spreadsheets:"), "formattedSpreadsheetsSizeLimit");
    addValueRow(limitsForm, tr("Presentations:"), "formattedPresentationsSizeLimit");
    addValueRow(limitsForm, tr("PDF files:"), "formattedPDFFilesSizeLimit");
    addValueRow(limitsForm, tr("Other files:"), "formattedArbitraryFilesSizeLimit");
    addValueRow(limitsForm, tr("Uploads of any file supported:"), "supportsUploadingArbitraryFilesString");
    layout->addWidget(limits);

    auto *storage = new QGroupBox(tr("Storage"), this);
    QFormLayout *storageForm = newForm(storage);
    addValueRow(storageForm, tr("Used:"), "formattedQuotaBytesUsed");
    addValueRow(storageForm, tr("Total:"), "formattedQuotaBytesTotal");
    m_usedStorageBar = new QProgressBar(storage);
    m_usedStorageBar->setObjectName(QStringLiteral("usedStorageRate"));
    m_usedStorageBar->setRange(0, UsedStorageBarMaximum);
    m_usedStorageBar->setTextVisible(false);
    m_usedStorageBar->setAccessibleName(tr("Storage used"));
    storageForm->addRow(m_usedStorageBar);
    m_usedStorageLabel = new QLabel(storage);
    m_usedStorageLabel->setObjectName(QStringLiteral("usedStorageString"));
    m_usedStorageLabel->setWordWrap(true);
    m_usedStorageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The vertical Minimum policy makes the size hint the smallest height, so the layout may
    // stretch the wrapped sentence but not squeeze it.
    m_usedStorageLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    storageForm->addRow(m_usedStorageLabel);
    layout->addWidget(storage);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_learnMoreButton = new QPushButton(tr("Learn More..."), this);
    m_learnMoreButton->setObjectName(QStringLiteral("displayGooglePremierInfo"));
    buttons->addWidget(m_learnMoreButton);
    layout->addLayout(buttons);
    layout->addStretch();

    // The signals in the list below must share one member function type, or the loop's initializer
    // list would not compile. If one change alters several texts, updateValues() runs once for
    // each signal.
    QGAccountViewController *texts = m_controller.data();
    connect(m_learnMoreButton, &QPushButton::clicked, texts, &QGAccountViewController::displayGooglePremierInfo);
    for (auto signal : {&QGAccountViewController::formattedDocumentsSizeLimitChanged,
                        &QGAccountViewController::formattedSpreadsheetsSizeLimitChanged,
                        &QGAccountViewController::formattedPresentationsSizeLimitChanged,
                        &QGAccountViewController::formattedPDFFilesSizeLimitChanged,
                        &QGAccountViewController::formattedArbitraryFilesSizeLimitChanged,
                        &QGAccountViewController::supportsUploadingArbitraryFilesStringChanged,
                        &QGAccountViewController::formattedQuotaBytesUsedChanged, &QGAccountViewController::formattedQuotaBytesTotalChanged,
                        &QGAccountViewController::usedStorageRateChanged, &QGAccountViewController::formattedUsedStorageRateChanged,
                        &QGAccountViewController::usedStorageStringChanged})
        connect(texts, signal, this, &QGAccountPaneView::updateValues);
    // The signals only report later changes, so the first values are fetched by hand.
    updateValues();
}

QGAccountPaneView::~QGAccountPaneView() = default;

// Null once a controller owned elsewhere has been destroyed.
QGAccountViewController *QGAccountPaneView::controller() const
{
    return m_controller.data();
}

// Adds a title and an empty value label; the text arrives with the next updateValues(). The
// property name serves both as object name and as the key for reading the value.
QLabel *QGAccountPaneView::addValueRow(QFormLayout *form, const QString &title, const char *property)
{
    auto *value = new QLabel(form->parentWidget());
    value->setObjectName(QString::fromLatin1(property));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *label = new QLabel(title, form->parentWidget());
    label->setBuddy(value);
    form->addRow(label, value);
    m_valueLabels.append({value, QByteArray(property)});
    return value;
}

void QGAccountPaneView::updateValues()
{
    // With the controller gone, the labels and the bar keep what they last showed.
    if (!m_controller)
        return;
    // A name the controller has no property for yields an invalid QVariant, and so an empty label
    // instead of an error.
    for (const auto &[label, property] : std::as_const(m_valueLabels))
        label->setText(m_controller->property(property.constData()).toString());
    m_usedStorageLabel->setText(m_controller->usedStorageString());
    // The rate passes 1 when more is used than the total, so it is clamped to the bar's range:
    // 1.25 becomes 1.0 and fills the bar at 1000, while 0.2996 rounds to 300.
    const double rate = std::clamp(m_controller->usedStorageRate(), 0.0, 1.0);
    m_usedStorageBar->setValue(int(std::lround(rate * UsedStorageBarMaximum)));
}
