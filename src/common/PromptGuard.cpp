/*
 * Runs an action and turns any exception into an error box and a false result.
 */
#include "common/PromptGuard.h"

#include "common/LibraryText.h"
#include "common/Prompter.h"
#include "common/UserError.h"

bool PromptGuard::operator()(const std::function<void()>& fn) const
{
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        m_prompter.error(text(e), m_caption);
    } catch (...) {
        m_prompter.error(QStringLiteral("操作失败，数据没有改变。"), m_caption);
    }
    return false;
}

QString PromptGuard::text(const std::exception& e)
{
    // A UserError's text goes to the user alone; any other exception's what() becomes the detail
    // after a generic retry sentence.
    if (const auto* user = dynamic_cast<const UserError*>(&e))
        return user->text();
    return LibraryText::withDetail(
        QStringLiteral("操作没有完成。请重试；再次出现时请把详细信息告诉管理员。"),
        QString::fromUtf8(e.what()));
}
