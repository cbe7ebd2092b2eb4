import { freePlanUsage } from './format';

interface Props {
  dataLimit: number;
  dataUsed: number;
  onUpgrade: () => void;
}

export function FreePlanUsage({ dataLimit, dataUsed, onUpgrade }: Props) {
  const usage = freePlanUsage(dataLimit, dataUsed);
  return (
    <div class="free-plan" data-testid="free-plan">
      <div class="free-plan-row">
        <span class="free-plan-label">Бесплатный план</span>
        <span class="free-plan-amount">
          {usage.usedMb} МБ из {usage.limitMb} МБ
        </span>
      </div>
      <div class="usage-track">
        <div
          class={`usage-bar ${usage.exhausted ? 'exhausted' : ''}`}
          style={{ width: `${usage.percent}%` }}
          data-testid="usage-bar"
        />
      </div>
      {usage.exhausted ? (
        <div class="free-plan-exhausted">Трафик исчерпан. Оформите подписку для продолжения.</div>
      ) : (
        <div class="free-plan-percent">{usage.percent}% использовано</div>
      )}
      <button type="button" class="btn btn-filled btn-small btn-full" onClick={onUpgrade}>
        Оформить подписку
      </button>
    </div>
  );
}
