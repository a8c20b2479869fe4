// The "Transport" tab of the planner page: the equipment form of the active
// project, recreated whenever the project's plan fingerprint changes.
import { useCallback } from 'react';
import type { Equipment } from '../../engine';
import { usePlanner, usePlannerContext } from '../context';
import type { WritePorts } from '../state';
import { EquipmentForm } from './EquipmentForm';
import './equipment.css';
import { applyEquipmentChange, type EquipmentRuns } from './save';

export interface EquipmentTabProps {
  readonly ports: WritePorts;
  readonly runs: EquipmentRuns;
}

export function EquipmentTab({ ports, runs }: EquipmentTabProps) {
  const { engine, select, store } = usePlannerContext();
  const project = usePlanner(select.activeProject);
  const experience = usePlanner((state) => state.experience.experience);
  usePlanner((state) => state.updateApplying || state.commitRunning);
  const disabled = store.getState().editBlocked();
  const fingerprint = engine.planFingerprint(project);
  const onSave = useCallback(
    (equipment: Equipment, containers: Equipment[], recalculate: boolean) => void applyEquipmentChange(ports, runs, equipment, containers, recalculate),
    [ports, runs],
  );
  return (
    <EquipmentForm
      key={`${project.id}\u0000${fingerprint}`}
      engine={engine}
      project={project}
      disabled={disabled}
      presentation={experience === 'simple' ? 'simple' : 'full'}
      onSave={onSave}
    />
  );
}
