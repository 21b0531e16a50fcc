import { render } from 'preact';
import { t } from './i18n';

function Root() {
  return <div class="skeleton" aria-label={t('Завантаження')}>Quelvo Note</div>;
}

render(<Root />, document.getElementById('app')!);
