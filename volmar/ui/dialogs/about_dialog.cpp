#include "volmar/ui/dialogs/about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "volmar/texts/control_ids.h"
#include "volmar/ui/dialogs/hyperlink.h"

namespace volmar::qt {
namespace {
// The publisher's own lines.
constexpr const char* kPublisherLine = "Volmar in-system programmer for Atmel chips";
constexpr const char* kWebAddress = "https://volmar.example.org";
constexpr const char* kSupportAddress = "support@volmar.example.org";
constexpr const char* kProductPage = "https://volmar.example.org/isp";
}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : TranslatedDialog(parent, kDialogAbout) {
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop);
  layout->addWidget(icon);

  auto* column = new QVBoxLayout;
  auto* title = Bind(ctlid::kAboutTitle, new QLabel(this), "In-System Programmer");
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);
  column->addWidget(Bind(ctlid::kAboutVersion, new QLabel(this), "Version 11.34, August 2008"));
  column->addWidget(Bind(ctlid::kAboutSystems, new QLabel(this), "For Windows XP/2000"));
  column->addSpacing(8);
  column->addWidget(Bind(ctlid::kAboutPublisher, new QLabel(QString::fromLatin1(kPublisherLine), this)));
  column->addWidget(Bind(ctlid::kAboutPublisherName, new QLabel(this)));
  column->addWidget(Bind(ctlid::kAboutDistribution, new QLabel(this)));
  web_ = Bind(ctlid::kAboutWeb, new HyperLink(QString::fromLatin1(kWebAddress), {}, this));
  mail_ = Bind(ctlid::kAboutMail, new HyperLink(QString::fromLatin1(kSupportAddress), {}, this));
  mail_->SetUrl(QStringLiteral("mailto:") + mail_->text());
  column->addWidget(web_);
  column->addWidget(mail_);
  column->addWidget(Bind(ctlid::kAboutSpareLine1, new QLabel(this)));
  column->addWidget(Bind(ctlid::kAboutSpareLine2, new QLabel(this)));
  auto* last = new QHBoxLayout;
  last->addWidget(Bind(ctlid::kAboutLastVersion, new QLabel(this), "Last version:"));
  product_ = Bind(ctlid::kAboutProductPage, new HyperLink(QString::fromLatin1(kProductPage), {}, this));
  last->addWidget(product_);
  last->addStretch(1);
  column->addLayout(last);
  column->addStretch(1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  buttons->button(QDialogButtonBox::Ok)->setFocus();  // the links start unfocused (blue)
  column->addWidget(buttons);
  layout->addLayout(column, 1);
  setWindowTitle(QStringLiteral("About"));
  Retranslate();
}

}  // namespace volmar::qt
