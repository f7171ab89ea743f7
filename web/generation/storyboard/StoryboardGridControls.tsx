// The grid controls of the storyboard grid node: a preset (grid and aspect
// ratio at once), the row and column steppers, and what one frame comes to.
import { useTranslation } from 'react-i18next';

import { CardSelect } from '../frame/nodeParts';
import { cellRatioLabel } from './guide';
import { gridPresets } from './layout';

/** The steppers stop at a nine by nine grid. */
const maxGridSide = 9;

interface GridControlsProps {
  rows: number;
  cols: number;
  cellRatio: number;
  onWrite: (patch: Record<string, unknown>) => void;
}

export function StoryboardGridControls({ rows, cols, cellRatio, onWrite }: GridControlsProps) {
  const { t } = useTranslation();
  const stepper = (label: string, value: number, key: 'gridRows' | 'gridCols') => (
    <span className="vz-toggle" role="group" aria-label={label}>
      <button type="button" disabled={value <= 1} onClick={() => onWrite({ [key]: value - 1 })}>
        −
      </button>
      <span className="px-1" data-testid={`storyboard-${key}`}>
        {label} {value}
      </span>
      <button type="button" disabled={value >= maxGridSide} onClick={() => onWrite({ [key]: value + 1 })}>
        +
      </button>
    </span>
  );
  return (
    <div className="vz-node__row">
      <CardSelect
        label={t('node.storyboardGen.preset.label')}
        value=""
        onChange={(v) => {
          const preset = gridPresets.find((p) => p.id === v);
          if (preset) onWrite({ gridRows: preset.rows, gridCols: preset.cols, requestAspectRatio: preset.ratio, aspectRatio: preset.ratio });
        }}
      >
        <option value="">{t('node.storyboardGen.preset.label')}</option>
        {gridPresets.map((p) => (
          <option key={p.id} value={p.id}>
            {t(`node.storyboardGen.preset.${p.id}`)}
          </option>
        ))}
      </CardSelect>
      {stepper(t('node.storyboardGen.rowsShort'), rows, 'gridRows')}
      {stepper(t('node.storyboardGen.colsShort'), cols, 'gridCols')}
      <span className="vz-node__hint" data-testid="storyboard-cell-ratio">
        {t('node.storyboardGen.cellRatio', { ratio: cellRatioLabel(cellRatio) })} · {t('node.storyboardGen.frameCount', { count: rows * cols })}
      </span>
    </div>
  );
}
