if object_id(N'Study') is null
create table Study (
  study_key int identity(1,1) primary key,
  patient_key int,
  patient_guid varchar(128),
  patient_name varchar(18),
  patient_Enname varchar(18),
  patient_sex varchar(2),
  patient_nation varchar(18),
  patient_height varchar(18),
  patient_weight varchar(18),
  patient_birthday datetime,
  patient_studyage varchar(18),
  patient_identity varchar(18),
  patient_insurance varchar(18),
  patient_telephone varchar(18),
  patient_address varchar(128),
  patient_type varchar(18),
  patient_state int,
  study_instance varchar(128),
  study_guid varchar(128),
  study_dttm datetime,
  study_ordinal varchar(18),
  study_number1 varchar(18),
  study_number2 varchar(18),
  study_number3 varchar(18),
  study_sickregion varchar(18),
  study_sickroom varchar(18),
  study_userdef1 varchar(36),
  study_userdef2 varchar(36),
  study_surveyinfo varchar(max),
  study_clinicinfo varchar(128),
  study_source varchar(18),
  study_department varchar(18),
  study_applicant varchar(18),
  study_bodypart varchar(128),
  study_modalitytype varchar(18),
  study_modalityname varchar(18),
  study_modalityip varchar(18),
  study_examname varchar(128),
  study_exammethod varchar(128),
  study_imagequantity varchar(18),
  study_imagequality varchar(18),
  study_cost decimal(19,4),
  study_charge decimal(19,4),
  study_payment varchar(18),
  study_state int,
  report_guid varchar(128),
  report_dttm datetime,
  report_finding varchar(max),
  report_diagnosis varchar(max),
  report_memoinfo varchar(max),
  report_dictator varchar(18),
  report_transcriber varchar(18),
  report_diagnostician varchar(18),
  report_diseasename varchar(128),
  report_positive int,
  report_audittime datetime,
  report_approver varchar(18),
  report_state int,
  report_late_BPD varchar(8),
  report_late_HC varchar(8),
  report_late_AC varchar(8),
  report_late_PL varchar(8),
  report_late_FLBPD varchar(8),
  report_late_HCAC varchar(8),
  report_late_FLAC varchar(8),
  report_late_EFW varchar(8),
  report_late_SD varchar(8),
  report_late_PI varchar(8),
  report_late_RI varchar(8),
  reprot_late_fluid varchar(8),
  report_middle_BPD varchar(8),
  report_middle_HC varchar(8),
  report_middle_AC varchar(8),
  report_middle_PL varchar(8),
  report_middle_FLBPD varchar(8),
  report_middle_HCAC varchar(8),
  report_middle_FLAC varchar(8),
  report_middle_EFW varchar(8),
  report_middle_SD varchar(8),
  report_middle_PI varchar(8),
  report_middle_RI varchar(8),
  report_middle_thick varchar(8),
  report_MiddleLips varchar(8),
  report_MiddleChoroid varchar(8),
  report_MiddleFetalheart varchar(8),
  report_Middle4chamberheart varchar(8),
  report_MiddleStomachbubble varchar(8),
  report_MiddleRenal varchar(8),
  report_MiddleBladder varchar(8),
  report_MiddleLimbs varchar(8),
  report_Aorticdiameter varchar(20),
  report_AorticdiameterRange varchar(20),
  report_DiastolicSpeed varchar(20),
  report_LAtrialDiameter varchar(20),
  report_RVentricularDiameter varchar(20),
  report_RVentricularAW varchar(20),
  report_VentricularSeptal varchar(20),
  report_VentricularSeptalRange varchar(20),
  report_SystolicSpeed varchar(20),
  report_LVentricularDiameter varchar(20),
  report_RAtrialDiameter varchar(20),
  report_MPulmonaryAdiameter varchar(20),
  report_LVentricularPW varchar(20),
  report_LVentricularPWRange varchar(20),
  report_LVentricularSpeed varchar(20),
  report_MitralBeforeleaf varchar(20),
  report_DERange varchar(20),
  report_EFSlop varchar(20),
  report_MitralSpeed varchar(20),
  report_MitralmmHg varchar(20),
  report_TricuspidSpeed varchar(20),
  report_TricuspidmmHg varchar(20),
  report_AorticvalveSpeed varchar(20),
  report_AorticvalvemmHg varchar(20),
  report_PulValveSpeed varchar(20),
  report_PulValvemmHg varchar(20),
  report_ColorDoppler1 varchar(30),
  report_ColorDoppler2 varchar(30),
  report_ColorDoppler3 varchar(30),
  report_ColorDoppler4 varchar(30),
  VpBrainMidLeft varchar(10),
  VpBrainMidRight varchar(10),
  VpBrainFrontLeft varchar(10),
  VpBrainFrontRight varchar(10),
  VpBrainBackLeft varchar(10),
  VpBrainBackRight varchar(10),
  VpChineLeft varchar(10),
  VpChineRight varchar(10),
  VpChineBottom varchar(10),
  VpSkullLeft varchar(10),
  VpSkullRight varchar(10),
  VdBrainMidLeft varchar(10),
  VdBrainMidRight varchar(10),
  VdBrainFrontLeft varchar(10),
  VdBrainFrontRight varchar(10),
  VdBrainBackLeft varchar(10),
  VdBrainBackRight varchar(10),
  VdChineLeft varchar(10),
  VdChineRight varchar(10),
  VdChineBottom varchar(10),
  VdSkullLeft varchar(10),
  VdSkullRight varchar(10),
  VmBrainMidLeft varchar(10),
  VmBrainMidRight varchar(10),
  VmBrainFrontLeft varchar(10),
  VmBrainFrontRight varchar(10),
  VmBrainBackLeft varchar(10),
  VmBrainBackRight varchar(10),
  VmChineLeft varchar(10),
  VmChineRight varchar(10),
  VmChineBottom varchar(10),
  VmSkullLeft varchar(10),
  VmSkullRight varchar(10),
  PiBrainMidLeft varchar(10),
  PiBrainMidRight varchar(10),
  PiBrainFrontLeft varchar(10),
  PiBrainFrontRight varchar(10),
  PiBrainBackLeft varchar(10),
  PiBrainBackRight varchar(10),
  PiChineLeft varchar(10),
  PiChineRight varchar(10),
  PiChineBottom varchar(10),
  PiSkullLeft varchar(10),
  PiSkullRight varchar(10),
  RiBrainMidLeft varchar(10),
  RiBrainMidRight varchar(10),
  RiBrainFrontLeft varchar(10),
  RiBrainFrontRight varchar(10),
  RiBrainBackLeft varchar(10),
  RiBrainBackRight varchar(10),
  RiChineLeft varchar(10),
  RiChineRight varchar(10),
  RiChineBottom varchar(10),
  RiSkullLeft varchar(10),
  RiSkullRight varchar(10),
  SkullLeftLength varchar(10),
  SkullRightLength varchar(10),
  LA varchar(10),
  AO varchar(10),
  RVOT varchar(10),
  RV varchar(10),
  LVSd varchar(10),
  LVDd varchar(10),
  IVSd varchar(10),
  LVPWd varchar(10),
  EF varchar(10),
  FS varchar(10),
  AE_Big varchar(10),
  order_intime datetime,
  order_starttreat datetime,
  order_endtreat datetime,
  order_casestate int,
  order_room nvarchar(10),
  study_IsFavorite bit
)
go

if object_id(N'images') is null
create table images (
  image_key int identity(1,1) primary key,
  study_key int,
  volume_key int,
  image_name varchar(128),
  image_path varchar(255),
  image_format varchar(8),
  image_reportindex int
)
go

if object_id(N'volume') is null
create table volume (
  volume_key int identity(1,1) primary key,
  volume_name varchar(64),
  volume_imagepath varchar(255),
  volume_hostname varchar(64)
)
go

if object_id(N'patient') is null
create table patient (
  patient_key int identity(1,1) primary key,
  login_state int,
  login_dttm datetime,
  login_guid varchar(32),
  login_ordinal int,
  study_dttm datetime,
  study_modalitytype varchar(18),
  patient_name varchar(18),
  patient_guid varchar(128),
  patient_sex varchar(2),
  patient_Birthday datetime,
  patient_studyage varchar(18),
  patient_telephone varchar(18),
  patient_address varchar(128),
  patient_type varchar(18),
  patient_identity varchar(18),
  patient_insurance varchar(18),
  study_guid varchar(128),
  study_number1 varchar(18),
  study_number2 varchar(18),
  study_number3 varchar(18),
  study_userdef1 varchar(36),
  study_userdef2 varchar(36),
  study_source varchar(18),
  study_department varchar(18),
  study_applicant varchar(18),
  study_bodypart varchar(128),
  study_charge decimal(19,4),
  study_payment varchar(18),
  study_clinicinfo varchar(128),
  study_exammethod varchar(128),
  study_examname varchar(128)
)
go

if object_id(N'system') is null
create table system (
  System_key int identity(1,1) primary key,
  system_today datetime,
  System_number int,
  System_number2 int
)
go

if object_id(N'DD_Address') is null
create table DD_Address (
  Address_key int identity(1,1) primary key,
  Address_name varchar(128)
)
go

if object_id(N'DD_Department') is null
create table DD_Department (
  Department_key int identity(1,1) primary key,
  Department_name varchar(64)
)
go

if object_id(N'DD_Doctor') is null
create table DD_Doctor (
  doctor_key int identity(1,1) primary key,
  Department_key int,
  doctor_name varchar(18),
  doctor_rights varchar(18),
  doctor_accounts varchar(32),
  doctor_password varchar(128)
)
go

if object_id(N'DD_UserDef1') is null
create table DD_UserDef1 (
  UserDef1_key int identity(1,1) primary key,
  modality_type varchar(18),
  UserDef1_name varchar(36)
)
go

if object_id(N'DD_UserDef2') is null
create table DD_UserDef2 (
  UserDef2_key int identity(1,1) primary key,
  modality_type varchar(18),
  UserDef2_name varchar(36)
)
go

if object_id(N'DD_ClinicInfo') is null
create table DD_ClinicInfo (
  Clinicinfo_key int identity(1,1) primary key,
  modality_type varchar(18),
  ClinicInfo_name varchar(128)
)
go

if object_id(N'DD_Modality') is null
create table DD_Modality (
  modality_key int identity(1,1) primary key,
  modality_type varchar(18),
  modality_name varchar(18),
  modality_aetitle varchar(18)
)
go

if object_id(N'DD_ExamName') is null
create table DD_ExamName (
  examname_key int identity(1,1) primary key,
  modality_type varchar(18),
  examname_name varchar(128)
)
go

if object_id(N'DD_Bodypart') is null
create table DD_Bodypart (
  bodypart_key int identity(1,1) primary key,
  modality_type varchar(18),
  bodypart_name varchar(128),
  bodypart_charge1 decimal(19,4),
  bodypart_charge2 decimal(19,4),
  bodypart_color int
)
go

if object_id(N'DD_DiseaseKind') is null
create table DD_DiseaseKind (
  DiseaseKind_key int identity(1,1) primary key,
  modality_type varchar(18),
  DiseaseKind_name varchar(64)
)
go

if object_id(N'DD_DiseaseName') is null
create table DD_DiseaseName (
  DiseaseName_key int identity(1,1) primary key,
  DiseaseKind_key int,
  DiseaseName_Name varchar(128)
)
go

if object_id(N'DD_Charge') is null
create table DD_Charge (
  Charge_key int identity(1,1) primary key,
  modality_type varchar(18),
  Charge_name varchar(32)
)
go

if object_id(N'DD_TemplateKind') is null
create table DD_TemplateKind (
  templatekind_key int identity(1,1) primary key,
  templatekind_name varchar(64)
)
go

if object_id(N'DD_TemplateName') is null
create table DD_TemplateName (
  templatename_key int identity(1,1) primary key,
  templatekind_key int,
  templatename_name varchar(255)
)
go

if object_id(N'DD_TextInfo') is null
create table DD_TextInfo (
  textinfo_key int identity(1,1) primary key,
  modality_type varchar(18),
  textinfo_name varchar(128),
  textinfo_kind varchar(32),
  textinfo_color int
)
go

if object_id(N'DD_Window') is null
create table DD_Window (
  window_key int identity(1,1) primary key,
  modality_type varchar(18),
  window_name varchar(64),
  window_shortcut varchar(16),
  window_winwidth int,
  window_wincenter int
)
go

if object_id(N'StdKeyWord') is null
create table StdKeyWord (
  keyword_key int identity(1,1) primary key,
  Keyword_name varchar(255)
)
go

if object_id(N'stdArtFD') is null
create table stdArtFD (
  fd_key int identity(1,1) primary key,
  fdx_code varchar(128),
  fx_desc varchar(max),
  dx_desc varchar(max),
  fd_type int
)
go

if object_id(N'知识库表') is null
create table 知识库表 (
  结点标识 int identity(1,1) primary key,
  父结点标识 int,
  结点名称 varchar(100),
  结点标志 varchar(1),
  结点描述 varchar(max),
  OrderID int
)
go

if object_id(N'usws_number_claim') is null
create table usws_number_claim (
  claim_day varchar(8),
  claim_seq int,
  claimed_at datetime,
  primary key (claim_day,claim_seq)
)
go

if object_id(N'usws_version') is null
create table usws_version (
  version int
)
go

if object_id(N'usws_audit') is null
create table usws_audit (
  audit_key int identity(1,1) primary key,
  audit_time datetime,
  audit_station varchar(64),
  audit_user varchar(32),
  audit_action varchar(32),
  audit_detail varchar(255),
  study_key int
)
go

if object_id(N'usws_session') is null
create table usws_session (
  station varchar(64),
  doctor_key int,
  doctor_name varchar(32),
  login_at datetime,
  primary key (station)
)
go

if object_id(N'usws_dicom_queue') is null
create table usws_dicom_queue (
  queue_key int identity(1,1) primary key,
  study_key int,
  image_key int,
  object_kind varchar(8),
  object_path varchar(255),
  sop_class_uid varchar(64),
  sop_instance_uid varchar(64),
  queue_state int,
  attempts int,
  next_try datetime,
  state_reason varchar(255),
  commit_uid varchar(64),
  updated_at datetime
)
go

if object_id(N'usws_program') is null
create table usws_program (
  program_version varchar(32),
  upgraded_at datetime,
  upgraded_by varchar(64)
)
go

if col_length(N'Study', N'usws_revision') is null
alter table Study add usws_revision int
go
if col_length(N'Study', N'usws_saved_by') is null
alter table Study add usws_saved_by varchar(32)
go
if col_length(N'Study', N'usws_saved_station') is null
alter table Study add usws_saved_station varchar(64)
go
if col_length(N'Study', N'usws_saved_at') is null
alter table Study add usws_saved_at datetime
go
if col_length(N'Study', N'usws_station') is null
alter table Study add usws_station varchar(64)
go
if col_length(N'Study', N'accession_number') is null
alter table Study add accession_number varchar(16)
go
if col_length(N'Study', N'dicom_patient_id') is null
alter table Study add dicom_patient_id varchar(64)
go
if col_length(N'images', N'sop_instance_uid') is null
alter table images add sop_instance_uid varchar(64)
go
if col_length(N'Study', N'dicom_patient_name') is null
alter table Study add dicom_patient_name varchar(255)
go
if not exists (select 1 from sys.indexes where name = N'ix_study_dttm')
create index ix_study_dttm on Study (study_dttm)
go
if not exists (select 1 from sys.indexes where name = N'ix_study_patient_guid')
create index ix_study_patient_guid on Study (patient_guid)
go
if not exists (select 1 from sys.indexes where name = N'ix_study_modality_dttm')
create index ix_study_modality_dttm on Study (study_modalityname,study_dttm)
go
if not exists (select 1 from sys.indexes where name = N'ix_study_favorite')
create index ix_study_favorite on Study (study_IsFavorite,study_dttm)
go
if not exists (select 1 from sys.indexes where name = N'ix_images_study')
create index ix_images_study on images (study_key)
go
if not exists (select 1 from sys.indexes where name = N'ix_knowledge_parent')
create index ix_knowledge_parent on 知识库表 (父结点标识,OrderID)
go
if not exists (select 1 from sys.indexes where name = N'ix_doctor_department')
create index ix_doctor_department on DD_Doctor (Department_key)
go
if not exists (select 1 from sys.indexes where name = N'ix_audit_time')
create index ix_audit_time on usws_audit (audit_time)
go
if not exists (select 1 from sys.indexes where name = N'ix_images_name')
create index ix_images_name on images (image_name)
go
if not exists (select 1 from sys.indexes where name = N'ix_study_accession')
create index ix_study_accession on Study (accession_number)
go
if not exists (select 1 from sys.indexes where name = N'ix_dicom_queue_study')
create index ix_dicom_queue_study on usws_dicom_queue (study_key)
go
if not exists (select 1 from sys.indexes where name = N'ix_dicom_queue_state')
create index ix_dicom_queue_state on usws_dicom_queue (queue_state,next_try)
go
if object_id(N'fk_images_study') is null
alter table images with nocheck add constraint fk_images_study foreign key (study_key) references Study (study_key)
go

if not exists (select 1 from usws_version)
insert into usws_version (version) values (7)
go
